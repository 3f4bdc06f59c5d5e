#pragma once

#include "settings/SettingsCheck.h"

#include <QWidget>
#include <array>

class AppContext;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Page 6: the program's own settings: timing, reference marking, start-up search, operation password,
// language and read mode.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(AppContext &context, QWidget *parent = nullptr);

Q_SIGNALS:
    // New references and deviations: the live page checks its values against them.
    void referencesChanged();

public Q_SLOTS:
    // The edits, tick boxes and radio buttons from the running settings. Runs when the main window is
    // first shown (after the settings file was read); may be called again after the settings were reloaded.
    void loadSettings();
    // The page became the current one: the timing edits show the values in use.
    void pageShown();

    void BtnPamaterSetClick();
    void BTNJZSETClick();
    void BtnbootClick();
    void BtnPassWordClick();
    void RC1Click();
    void RC2Click();
    void RC3Click();
    void RC4Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QGroupBox *buildReferenceGroup();
    QGroupBox *buildTimingGroup();
    QGroupBox *buildPasswordGroup();
    QGroupBox *buildBootGroup();
    QGroupBox *buildLanguageGroup();
    QGroupBox *buildReadModeGroup();
    QLineEdit *addEdit(QGroupBox *group, QGridLayout *grid, int row, const QString &name,
                       const QString &labelName, const QString &caption, const QString &unit);
    QPushButton *addButton(QGroupBox *group, const QString &name, const QString &caption,
                           void (SettingsPage::*slot)());

    // Colours the four edits as the check says; for entries that are not integers, one message each with
    // the focus on the edit. True when the check accepted the entries.
    bool showCheck(const std::array<QLineEdit *, 4> &edits, const SettingsCheck::Result &result);
    static SettingsCheck::Entries textsOf(const std::array<QLineEdit *, 4> &edits);
    void fillTimingEdits();
    void switchLanguage(const QString &name);

    AppContext &m_context;
    bool m_windowShown = false;

    std::array<QLineEdit *, 4> m_timing {}; // SearchTime, InitTimeout, SearchTimeOut, setTimeout
    std::array<QLineEdit *, 4> m_reference {}; // EDITCELLJZ, EDITCELLPC, EDITTEMPJZ, EDITTEMPPC
    QCheckBox *m_referenceCheck = nullptr;
    QCheckBox *m_bootSearch = nullptr;
    QLineEdit *m_password1 = nullptr;
    QLineEdit *m_password2 = nullptr;
    QGroupBox *m_languageGroup = nullptr;
    QRadioButton *m_rc1 = nullptr;
    QRadioButton *m_rc2 = nullptr;
    QRadioButton *m_rc3 = nullptr;
    QRadioButton *m_rc4 = nullptr;
};
