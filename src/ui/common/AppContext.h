#pragma once

#include "base/MessagePair.h"
#include "base/Task.h"
#include "engine/DeviceCheck.h"
#include "engine/ExchangeRequest.h"
#include "link/LogColor.h"
#include "pack/DecodedValues.h"
#include "pack/IdentityList.h"
#include "ui/common/QtTexts.h"

#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <functional>
#include <optional>

class EngineThread;
class Language;
class Database;
struct ProgramSettings;
class QWidget;

// What the pages share: message boxes, the status bar, and the helpers every command uses around the
// engine (device check, exchanges awaited as coroutines while the window goes on). Owned by the main window
// and handed to the pages; no globals. It knows no page: what it asks of the window's other parts goes out as
// signals that the main window wires.
class AppContext : public QObject
{
    Q_OBJECT
public:
    // Answers message boxes instead of showing them (tests, scripted runs): gets the text, the icon and
    // the buttons offered, returns the button chosen.
    using DialogResponder = std::function<QMessageBox::StandardButton(const QString &, QMessageBox::Icon,
                                                                      QMessageBox::StandardButtons)>;

    AppContext(EngineThread &engine, Language &language, ProgramSettings &settings,
               QObject *parent = nullptr);

    // Searching, polling, recording and every exchange with a pack run there.
    EngineThread &engine() { return m_engine; }
    // What the engine told of the packs: the identities and the displayed pack's latest live values.
    IdentityList &identities() { return m_identities; }
    const DecodedValues &liveValues() const { return m_liveValues; }
    void setLiveValues(const DecodedValues &values) { m_liveValues = values; }
    Language &language() { return m_language; }
    // Puts the language's captions on the window's controls and Qt's own texts in the same language.
    void applyLanguage();
    ProgramSettings &settings() { return m_settings; }
    QString programDir() const { return m_programDir; }
    // The folder a file dialog of this use ("Export", "Profile", "Pdf") opens in: where the last one
    // went, or the program's folder; remembered from the file chosen.
    QString lastFolder(const QString &use) const;
    void rememberFolder(const QString &use, const QString &chosenFile);
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    // The settings file: the executable's name with ".INI", in the program's folder.
    QString programIni() const;
    // A line of the communication log.
    void log(const QString &text, LogColor color = LogColor::None);

    // Widgets of the main window the helpers need; set once by the main window.
    void setWindow(QWidget *window) { m_window = window; }
    QWidget *window() const { return m_window; }
    void setStatusWidgets(QLabel *labelBar, QLabel *panel0, QLabel *panel3, QProgressBar *progress);
    void setDatabase(Database *database) { m_database = database; }
    Database *database() const { return m_database; }

    // Messages to the operator.
    QString pick(const MessagePair &pair) const;
    QString pick(const QString &zh, const QString &en) const { return pick(MessagePair { zh, en }); }
    void InfoBox(const QString &text);
    // The same box without the information icon, for the messages that are only a note.
    void plainBox(const QString &text);
    void warningBox(const QString &text, const QString &caption);
    bool question(const QString &text, const QString &caption = QStringLiteral("Infomation"));
    void setDialogResponder(DialogResponder responder) { m_responder = std::move(responder); }

    // Status bar: LabelBar, panel 0 (port state), panel 3 (messages).
    void setLabelBar(const QString &text);
    void setPanel3(const QString &text);
    QString panel3Text() const;
    void setStatus(const QString &text) { setLabelBar(text), setPanel3(text); }
    void setPortState(const QString &text);
    QProgressBar *statusProgress() const { return m_progress; }
    // The end of a long operation: its progress bar gives its place back to the status label, which then
    // shows the outcome even when no search has shown it yet.
    void endStatusProgress();
    QLabel *labelBar() const { return m_labelBar; }

    // Awaited: goes on after ms, or at once when quitting.
    Task<> delay(int ms);

    // Hands the live page's choice (port, pack, baud rate, kept in the settings as the page changes them)
    // and the timing settings to the engine.
    void syncEngine();

    // Single-device commands.
    // The ticked packs of the engine's roster, which the device tree shows.
    QStringList CheckedDevices() const;
    // The device check of every single-pack command (DeviceCheck) on the ticked packs; a refusal is told to
    // the operator and gives nullopt. Leaves monitoring as it is.
    std::optional<CheckedDevice> CheckDevice();
    // No pack ticked: the status text and the box that says what to do.
    void tellNoDevice();
    // Stops monitoring (not restarted, whatever the outcome), then CheckDevice.
    std::optional<CheckedDevice> SingleDeviceCheck();
    // The pack's port opened at the baud rate chosen on the live page.
    Task<bool> openDevicePort(CheckedDevice device);
    // SingleDeviceCheck, then the pack's port opened. nullopt when the check failed; `portOpen` (the
    // awaiting caller's) tells whether the port opened.
    Task<std::optional<CheckedDevice>> OpenCheckedDevice(bool *portOpen = nullptr);
    Task<bool> ReadAndWait(CheckedDevice device, quint16 startRegister, quint16 count);
    Task<bool> WriteAndWait(CheckedDevice device, quint16 reg, quint16 value);
    // A multi-register write sent without waiting for its echo.
    Task<> SetFrame(CheckedDevice device, quint16 startRegister, QByteArray payload);
    // The engine runs the request while the window goes on; ends early, without an outcome, when quitting.
    Task<ExchangeResult> exchange(ExchangeRequest request);
    // A single-pack command of the window under way (a coroutine started by a button) holds one of these
    // from its start to its end; idle() follows the last one.
    class Running
    {
    public:
        explicit Running(AppContext &context);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        QPointer<AppContext> m_context;
    };
    [[nodiscard]] Running running() { return Running(*this); }
    int commandsRunning() const { return m_running; }
    // Asks the window's monitoring to start or stop (monitoringWanted), at once.
    void StartMonitoring() { Q_EMIT monitoringWanted(true); }
    void StopMonitoring() { Q_EMIT monitoringWanted(false); }
    bool closing() const { return m_closing; }
    // The operator confirmed quitting: every wait of the window ends at once.
    void setClosing();

Q_SIGNALS:
    void logLine(const QString &text, LogColor color);
    void closingSet();
    void monitoringWanted(bool run);
    // The last single-pack command under way has ended.
    void idle();

private:
    QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons);

    EngineThread &m_engine;
    Language &m_language;
    QtTexts m_qtTexts;
    ProgramSettings &m_settings;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_labelBar;
    QPointer<QLabel> m_panel0;
    QPointer<QLabel> m_panel3;
    QPointer<QProgressBar> m_progress;
    Database *m_database = nullptr;
    DialogResponder m_responder;
    QString m_programDir;
    IdentityList m_identities;
    DecodedValues m_liveValues;
    bool m_closing = false;
    int m_running = 0;
};
