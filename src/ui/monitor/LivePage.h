#pragma once

#include "engine/PollOutcome.h"
#include "pack/LiveFigures.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <array>

class AppContext;
class FittedLineEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QTimer;
class QLineEdit;
class QPushButton;
struct ProgramSettings;

// Page 0: the displayed pack's live values, its indicators and the choice of displayed pack.
class LivePage : public QWidget
{
    Q_OBJECT
public:
    explicit LivePage(AppContext &context, QWidget *parent = nullptr);

    QString displayedPort() const;
    QString displayedPack() const;
    QString baudRateText() const;

    // Port chooser (COMBOX).
    void fillPortList(const QStringList &ports);
    void addPort(const QString &port);
    void selectFirstPort();
    // Shows this pack, as if the operator had chosen its port and address in COMBOX and PACKID.
    void showPack(const QString &port, const QString &packId);
    // The saved choices of port, baud rate and pack take effect when they are entries of their lists;
    // the extra ports of the settings join the port list first.
    void applyMonitorSettings(const ProgramSettings &settings);
    // Selects the port's node in the tree and shows the id of its last pack in PACKID (portNodeWanted, then
    // the window answers with choosePackId).
    void SelectPortNode(const QString &port);
    // PACKID shows this id when it is in its list.
    void choosePackId(const QString &packId);

    // Caption and tag (1 running, 0 idle) of the monitoring button.
    void showMonitoringState(int tag, const QString &caption);
    // EditONOFF: green "online" or red "offline".
    void showOnline(bool online);
    // How the displayed pack's last poll ended: a failure is named beside its values until it answers again.
    void showPollOutcome(const PollOutcome &outcome);

    // The state text of a status word's decimal text (low byte), from the language file.
    QString StatusText(std::optional<qint64> statusWord) const;
    static QString HeaterText(int heaterByte)
    {
        return heaterByte ? QStringLiteral("On") : QStringLiteral("Off");
    }

    // "updated N s ago" beside the online state; values older than two poll cycles (the pause and the polls
    // of a tick: what passes between two polls of a pack) are dimmed.
    void showValueAge();
    bool valuesStale() const { return m_valuesStale; }

Q_SIGNALS:
    // The monitoring button was pressed.
    void startClicked();
    // The port's node in the device tree should be selected.
    void portNodeWanted(const QString &port);

protected:
    void changeEvent(QEvent *event) override;

public Q_SLOTS:
    void RefreshLiveView();
    void ShowBalancing(quint16 word);
    void ClearLiveView();
    void ResetIndicators();
    void ResetReferenceFonts();
    void COMBOXPropertiesChange();
    void PACKIDPropertiesChange();
    // Monitoring's ticks, timed: a tick of many packs on a slow line takes longer than the pause after it.
    void tickStarted();
    void tickFinished();

private:
    struct IndicatorWidgets
    {
        QLabel *image = nullptr;
        QLabel *panel = nullptr;
    };

    void buildPage();
    QGroupBox *buildDeviceGroup();
    QGroupBox *buildModuleGroup();
    QGroupBox *buildBatteryGroup();
    QGroupBox *buildCellGroup();
    QGroupBox *buildTemperatureGroup();
    QGroupBox *buildBalanceGroup();
    QGroupBox *buildIndicatorGroup(const char *name, const QString &title, QStringView panelPrefix,
                                   QStringView imagePrefix, int count, int columns, IndicatorWidgets *out);
    FittedLineEdit *makeField(const char *name, QWidget *parent);

    void SetIndicator(const IndicatorWidgets &indicator, LiveFigures::Indicator state);
    // An offline pack, or values older than two rounds: no lamp says "normal" any more.
    void showIndicatorsUnknown();
    // Another port or pack chosen: what the page knew of the one before goes.
    void forgetShownPack();
    const QPixmap &picture(LiveFigures::Indicator state);
    void applyReferenceCheck(const DecodedValues &values);
    QString valueAgeText(const QString &seconds) const;
    void fitValueAge();
    // The text colour of a measured value (reference check), shown dimmed while the values are old.
    void setValueColour(QLineEdit *field, const QColor &color);
    void showValueColour(QLineEdit *field);

    AppContext &m_context;
    QComboBox *m_comBox = nullptr;
    QComboBox *m_packId = nullptr;
    QComboBox *m_baudRate = nullptr;
    QPushButton *m_btnStart = nullptr;

    QLineEdit *m_editModule = nullptr;
    QLineEdit *m_editVer = nullptr;
    QLineEdit *m_editIsdn = nullptr;
    QLineEdit *m_editOnOff = nullptr;

    QLineEdit *m_status = nullptr;
    QLineEdit *m_heater = nullptr;
    QLineEdit *m_soc = nullptr;
    QLineEdit *m_soh = nullptr;
    QLineEdit *m_voltage = nullptr;
    QLineEdit *m_current = nullptr;
    QLineEdit *m_capacity = nullptr;
    QLineEdit *m_remain = nullptr;
    QLineEdit *m_maxCurrent = nullptr;
    QLineEdit *m_cycle = nullptr;
    QLineEdit *m_cellMax = nullptr;
    QLineEdit *m_cellMin = nullptr;
    QLineEdit *m_cellDif = nullptr;
    QLineEdit *m_tempMax = nullptr;
    QLineEdit *m_tempMin = nullptr;
    QLineEdit *m_tempDif = nullptr;

    std::array<QLineEdit *, LiveFigures::Cells> m_cells {};
    std::array<QLabel *, LiveFigures::Cells> m_cellLabels {};
    QLineEdit *m_tempPcb = nullptr;
    QLineEdit *m_tempInternal = nullptr;
    std::array<QLineEdit *, 4> m_temps {};

    std::array<IndicatorWidgets, LiveFigures::AlarmIndicators> m_alarms {};
    std::array<IndicatorWidgets, LiveFigures::ProtectionIndicators> m_protections {};
    std::array<IndicatorWidgets, LiveFigures::FaultIndicators> m_faults {};
    std::array<QLabel *, LiveFigures::Cells> m_balance {};

    // Texts of the module and battery groups; fields of the cell and temperature groups.
    QList<QLineEdit *> m_infoFields;
    QList<QLineEdit *> m_measureFields;
    QLabel *m_valueAge = nullptr;
    QTimer *m_ageTimer = nullptr;
    QDateTime m_valuesAt; // when the shown values arrived; invalid while none are shown
    bool m_valuesStale = false;
    bool m_offline = false;
    PollOutcome m_lastPoll;
    QElapsedTimer m_tickClock;
    qint64 m_tickMs = 0; // how long the last tick took
    QHash<const QLineEdit *, QColor> m_valueColours; // set ones only; the others have the palette's

    std::array<QPixmap, 3> m_pictures;
    bool m_picturesLoaded = false;
};
