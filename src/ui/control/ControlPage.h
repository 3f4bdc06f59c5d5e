#pragma once

#include "pack/FieldUpdate.h"

#include <QList>
#include <QWidget>
#include <initializer_list>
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
    void B3137AClick();
    void B3137BClick();
    void BTN47AClick();
    void BTN47BClick();
    void BTN49AClick();
    void BTN49BClick();
    void BTN42AClick();
    void BTN42BClick();
    void BTN42DClick();
    void BtnGetSwichClick();
    void BtnSwitchSETClick();
    void B170AClick();
    void B170BClick();
    void cxButton35Click();
    void cxButton36Click();
    void B153AClick();
    void B153BClick();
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
    QPushButton *addButton(QWidget *parent, const QString &name, const QString &caption,
                           void (ControlPage::*slot)());
    QRadioButton *addRadio(QWidget *parent, QStringView name, QStringView caption);

    void applyChargeLimitRule();
    void applyFloatChargeRule();

    // The common start of a read: the one ticked pack with its port open, else nothing.
    std::optional<CheckedDevice> openForRead();
    void readInTurn(std::initializer_list<std::pair<quint16, quint16>> ranges);
    // Converts and writes one register; false (with the message quoting the entry) when it is not a number.
    bool writeEntry(const CheckedDevice &device, quint16 reg, const QLineEdit *edit, int decimals);
    bool writeWhole(const CheckedDevice &device, quint16 reg, const QLineEdit *edit);
    void notANumber(const QString &entry);
    void pause();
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
