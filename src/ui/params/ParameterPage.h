#pragma once

#include "params/CheckStep.h"
#include "params/ThresholdProfile.h"
#include "ui/common/AppContext.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ProfileApply;
class ProfileResultDialog;
class TickGroupBox;

// Page 1: the pack's protection thresholds. Reads them, checks what the operator entered, writes the
// ticked groups behind the operation password, or has the pack restore its factory values. A menu beside
// the buttons saves a pack's thresholds as a profile file, loads one into the fields, compares one with the
// pack, and applies one to every ticked pack through the checks and writes of a manual write.
class ParameterPage : public QWidget
{
    Q_OBJECT
public:
    // Asks for the operation password; returns the entry, empty when the prompt was closed.
    using PasswordPrompt = std::function<QString()>;

    explicit ParameterPage(AppContext &context, QWidget *parent = nullptr);

    // Asks for the file of a profile: where to save one, or which to open. Empty when the operator cancels.
    enum class FileUse { Save, Open };
    using FileChooser = std::function<QString(FileUse)>;

    // Replaces the password dialog (tests answer it without a modal window).
    void setPasswordPrompt(PasswordPrompt prompt) { m_prompt = std::move(prompt); }
    // Replaces the file dialogs (tests name the file).
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The table of the last profile run over the ticked packs, while it is open.
    ProfileResultDialog *profileResults() const;

    // The clock group BCTIME. Its layout is a QGridLayout: row 0 the pack's clock, row 1 the PC's time;
    // column 2 is left free for the read (row 0) and set (row 1) buttons.
    QGroupBox *clockGroup() const;
    QGridLayout *clockLayout() const;

    // A field that must hold a whole number: colour, message and focus as the checks give them.
    static bool IntegerCheck(AppContext &context, QLineEdit *field);

Q_SIGNALS:
    // The live page should show this pack (the one a command went to).
    void showOnLivePage(const QString &port, const QString &packId);

public Q_SLOTS:
    void PC00Click();
    void LoadProfile();

public:
    // The buttons' commands: each runs on after the click until its requests have ended.
    Task<> ReadParameters();
    Task<> WriteParameters();
    Task<> FactoryRestore();
    Task<> SaveProfile();
    Task<> CompareProfile();
    Task<> ApplyProfile();

private:
    void buildPage();
    TickGroupBox *buildGroup(QStringView group);
    TickGroupBox *buildClockGroup();

    std::optional<CheckedDevice> preconditions();
    bool SelectionCheck();
    bool isTicked(QStringView group) const;
    QString textOf(const QString &name) const;
    void playBack(const CheckSteps &steps);

    Task<> setPackClock(CheckedDevice device);
    void reportPortNotOpen(const CheckedDevice &device);
    void showDeviceOnLivePage(const CheckedDevice &device);
    Task<bool> restoreItem(CheckedDevice device, quint16 reg, QLineEdit *field);
    void ClearGroup(QGroupBox *box);
    void setButtonsEnabled(bool enabled, bool includingRestore);
    QString limitsPath() const;

    // The one ticked pack's thresholds, read as ReadParameters reads them (the fields follow); nullopt when
    // it did not answer, after the message.
    Task<std::optional<ThresholdProfile>> readPackProfile(CheckedDevice device);
    // Asks for a profile file and reads it; nullopt after the message naming the faulty line.
    std::optional<std::pair<QString, ThresholdProfile>> openProfile();
    ProfileApply makeProfileApply();
    // The threshold fields lose the red of a compare or of a check: they show a pack's values again.
    void clearThresholdMarks();
    // Whether the live page shows this pack, so that a read of it fills the page's fields.
    bool isDisplayed(const CheckedDevice &device) const;

    AppContext &m_context;
    PasswordPrompt m_prompt;
    FileChooser m_chooseFile;
    QPointer<ProfileResultDialog> m_results;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QLabel *> m_labels;
    QHash<QString, QCheckBox *> m_ticks;
    QHash<QString, TickGroupBox *> m_groups;
    QCheckBox *m_selectAll = nullptr;
    QPushButton *m_btnReadBack = nullptr;
    QPushButton *m_btnCheck = nullptr;
    QPushButton *m_btnSetUp = nullptr;
    QPushButton *m_btnProfile = nullptr;
    QLineEdit *m_bmsDateTime = nullptr;
    QLineEdit *m_editSetTime = nullptr;
};
