#pragma once

#include "base/Task.h"
#include "engine/DeviceCheck.h"
#include "pack/FieldUpdate.h"

#include <QList>
#include <QWidget>
#include <functional>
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
    // One register (value) or a frame of several registers (sent without waiting for its echo).
    struct Write
    {
        quint16 reg = 0;
        quint16 value = 0;
        std::optional<QByteArray> frame;
    };
    // A write of a set button, made when its turn comes: nullopt when an entry is not valid (the operator
    // has been told) and the writes stop there.
    struct Step
    {
        bool pauseBefore = true;
        std::function<std::optional<Write>()> make;
    };
    using Plan = QList<Step>;
    // What a set button sends to the pack, or nullopt when it sends nothing (told or declined).
    using Planner = std::optional<Plan> (ControlPage::*)(const CheckedDevice &device);
    // A group of the page: its read button and the registers read in turn, its set button and its plan.
    struct Group
    {
        QStringView read;
        QList<std::pair<quint16, quint16>> ranges;
        QStringView set;
        Planner plan;
    };
    static const QList<Group> &groups();

    QPushButton *addButton(QWidget *parent, const QString &name, const QString &caption);
    // The command of the button's name: a group's read or set, the switch read, the serial steppers.
    void connectCommand(QPushButton *button);
    QRadioButton *addRadio(QWidget *parent, QStringView name, QStringView caption);

    void applyChargeLimitRule();
    void applyFloatChargeRule();

    // The common start of a read: the one ticked pack with its port open, else nothing.
    Task<std::optional<CheckedDevice>> openForRead();
    // The buttons' commands: each runs on after the click until its requests have ended.
    Task<> readInTurn(QList<std::pair<quint16, quint16>> ranges);
    // The plan's writes one after the other, a pause between them, to the one ticked pack.
    Task<> writeInTurn(Planner planner);
    Task<> readSwitches();

    // An entry converted (decimals > 0: scaled, else a whole number) when its turn comes; the message
    // quoting it when it is not a number.
    Step entryStep(quint16 reg, const QLineEdit *edit, int decimals, bool pauseBefore = true);
    static Step valueStep(quint16 reg, quint16 value, bool pauseBefore = true);
    static Step frameStep(quint16 start, QByteArray payload);
    std::optional<Plan> batteryPlan(const CheckedDevice &device);
    std::optional<Plan> chargeLimitPlan(const CheckedDevice &device);
    std::optional<Plan> floatChargePlan(const CheckedDevice &device);
    std::optional<Plan> storagePlan(const CheckedDevice &device);
    std::optional<Plan> deleteRecordsPlan(const CheckedDevice &device);
    std::optional<Plan> switchPlan(const CheckedDevice &device);
    std::optional<Plan> serialPlan(const CheckedDevice &device);
    std::optional<Plan> clockPlan(const CheckedDevice &device);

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
