#pragma once

#include "app/AppContext.h"
#include "params/CheckStep.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TickGroupBox;

// Page 1: the pack's protection thresholds. Reads them, checks what the operator entered, writes the
// ticked groups behind the operation password, or has the pack restore its factory values.
class ParameterPage : public QWidget
{
    Q_OBJECT
public:
    // Asks for the operation password; returns the entry, empty when the prompt was closed.
    using PasswordPrompt = std::function<QString()>;

    explicit ParameterPage(AppContext &context, QWidget *parent = nullptr);

    // Replaces the password dialog (tests answer it without a modal window).
    void setPasswordPrompt(PasswordPrompt prompt) { m_prompt = std::move(prompt); }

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
    void ReadParameters();
    void WriteParameters();
    void FactoryRestore();

private:
    void buildPage();
    TickGroupBox *buildGroup(QStringView group);
    TickGroupBox *buildClockGroup();

    std::optional<CheckedDevice> preconditions();
    bool SelectionCheck();
    bool isTicked(QStringView group) const;
    QString textOf(const QString &name) const;
    void playBack(const CheckSteps &steps);

    void setPackClock(const CheckedDevice &device);
    void reportPortNotOpen(const CheckedDevice &device);
    void showDeviceOnLivePage(const CheckedDevice &device);
    bool restoreItem(const CheckedDevice &device, quint16 reg, QLineEdit *field);
    void ClearGroup(QGroupBox *box);
    void setButtonsEnabled(bool enabled, bool includingRestore);

    AppContext &m_context;
    PasswordPrompt m_prompt;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QLabel *> m_labels;
    QHash<QString, QCheckBox *> m_ticks;
    QHash<QString, TickGroupBox *> m_groups;
    QCheckBox *m_selectAll = nullptr;
    QPushButton *m_btnReadBack = nullptr;
    QPushButton *m_btnCheck = nullptr;
    QPushButton *m_btnSetUp = nullptr;
    QLineEdit *m_bmsDateTime = nullptr;
    QLineEdit *m_editSetTime = nullptr;
};
