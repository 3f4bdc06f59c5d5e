#pragma once

#include "base/Task.h"
#include "engine/DeviceCheck.h"
#include "pack/FieldUpdate.h"

#include <QList>
#include <QWidget>
#include <optional>
#include <utility>

class AppContext;
struct CheckedDevice;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Page 2: the pack's management settings (capacity, modes, storage, switches, serial number) and the
// clock buttons of the time group.
class ControlPage : public QWidget
{
    Q_OBJECT
public:
    explicit ControlPage(AppContext &context, QWidget *parent = nullptr);

public:
    // The buttons' commands: each runs on after the click until its requests have ended.
    Task<> B3137AClick();
    Task<> B3137BClick();
    Task<> BTN47AClick();
    Task<> BTN47BClick();
    Task<> BTN49AClick();
    Task<> BTN49BClick();
    Task<> BTN42AClick();
    Task<> BTN42BClick();
    Task<> BTN42DClick();
    Task<> BtnGetSwichClick();
    Task<> BtnSwitchSETClick();
    Task<> B170AClick();
    Task<> B170BClick();
    Task<> cxButton35Click();
    Task<> cxButton36Click();
    Task<> B153AClick();
    Task<> B153BClick();
public Q_SLOTS:
    // After decoded fields reached the window: the visibility rules of the mode groups they touched.
    void fieldsApplied(const QList<FieldUpdate> &updates);

private:
    struct Row
    {
        QLabel *label = nullptr;
        QLineEdit *edit = nullptr;
        QLabel *unit = nullptr;
        void setShown(bool shown) const;
    };

    QGroupBox *buildBatteryGroup();
    QGroupBox *buildChargeLimitGroup();
    QGroupBox *buildFloatChargeGroup();
    QGroupBox *buildStorageGroup();
    QGroupBox *buildSwitchGroup();
    QGroupBox *buildSerialGroup();
    void attachClockControls(QGridLayout *pageLayout);
    Row addRow(QGroupBox *group, QGridLayout *grid, int row, const QString &number, const QString &caption,
               const QString &unit);
    using Command = Task<> (ControlPage::*)();
    QPushButton *addButton(QWidget *parent, const QString &name, const QString &caption, Command command);
    void connectCommand(QPushButton *button, Command command);
    QRadioButton *addRadio(QWidget *parent, QStringView name, QStringView caption);

    void applyChargeLimitRule();
    void applyFloatChargeRule();

    // The common start of a read: the one ticked pack with its port open, else nothing.
    Task<std::optional<CheckedDevice>> openForRead();
    Task<> readInTurn(QList<std::pair<quint16, quint16>> ranges);
    // Converts and writes one register; false (with the message quoting the entry) when it is not a number.
    Task<bool> writeEntry(CheckedDevice device, quint16 reg, const QLineEdit *edit, int decimals);
    Task<bool> writeWhole(CheckedDevice device, quint16 reg, const QLineEdit *edit);
    void notANumber(const QString &entry);
    Task<> pause();
    QList<QCheckBox *> switchBoxes() const;
    // Asks before a switch word that cuts the pack off its charger or load; true to go on.
    bool confirmCutOff(const CheckedDevice &device, quint16 switches);
    void stepSerial(bool up);

    AppContext &m_context;

    QLineEdit *m_pe101 = nullptr;
    QLineEdit *m_pe21 = nullptr;
    QLineEdit *m_pe30 = nullptr;
    QGroupBox *m_chargeGroup = nullptr; // PG14
    QGroupBox *m_floatGroup = nullptr; // PG15
    QList<QRadioButton *> m_chargeModes; // C1020..C1024
    Row m_row103;
    QList<QRadioButton *> m_floatModes; // J1113, J1110, J1111, J1112: index is the mode value
    Row m_row104, m_row105, m_row106, m_row107, m_row112, m_row112A;
    QLineEdit *m_pe187A = nullptr;
    QLineEdit *m_pe187B = nullptr;
    QList<QCheckBox *> m_switchBoxes; // S40O1..4
    QList<QCheckBox *> m_alarmBoxes; // W41O1..12
    QList<QCheckBox *> m_protectionBoxes; // B42O1..12
    QLineEdit *m_serialNo1 = nullptr;
    QLineEdit *m_serialNo2 = nullptr;
    QLineEdit *m_bmsDateTime = nullptr;
    QLineEdit *m_editSetTime = nullptr;
};
