#pragma once

#include "base/MessagePair.h"
#include "link/LogColor.h"
#include "pack/DecodedValues.h"
#include "pack/IdentityList.h"
#include "ui/common/Dialogs.h"
#include "ui/common/PackCommands.h"
#include "ui/common/QtTexts.h"
#include "ui/common/StatusBar.h"

#include <QObject>
#include <QPointer>

class EngineThread;
class Language;
class Database;
struct ProgramSettings;
class QWidget;

// The window's own state that the pages share (engine, language, settings, what the engine told of the
// packs, the program's folder), and its parts: message boxes, the status bar, the single-pack commands.
// Owned by the main window and handed to the pages; no globals. It knows no page: what it asks of the
// window's other parts goes out as signals that the main window wires.
class AppContext : public QObject
{
    Q_OBJECT
public:
    AppContext(EngineThread &engine, Language &language, ProgramSettings &settings,
               QObject *parent = nullptr);

    // Searching, polling, recording and every exchange with a pack run there.
    EngineThread &engine() { return m_engine; }
    // What the engine told of the packs: the identities and the displayed pack's latest live values.
    IdentityList &identities() { return m_identities; }
    const DecodedValues &liveValues() const { return m_liveValues; }
    void setLiveValues(const DecodedValues &values) { m_liveValues = values; }
    Language &language() { return m_language; }
    QString pick(const MessagePair &pair) const;
    QString pick(const QString &zh, const QString &en) const { return pick(MessagePair { zh, en }); }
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

    // The main window, set once: the boxes' parent.
    void setWindow(QWidget *window);
    QWidget *window() const { return m_window; }
    void setDatabase(Database *database) { m_database = database; }
    Database *database() const { return m_database; }

    Dialogs &dialogs() { return m_dialogs; }
    StatusBar &statusBar() { return m_statusBar; }
    PackCommands &commands() { return m_commands; }

    // Hands the live page's choice (port, pack, baud rate, kept in the settings as the page changes them)
    // and the timing settings to the engine.
    void syncEngine();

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

private:
    EngineThread &m_engine;
    Language &m_language;
    QtTexts m_qtTexts;
    ProgramSettings &m_settings;
    QPointer<QWidget> m_window;
    Database *m_database = nullptr;
    QString m_programDir;
    IdentityList m_identities;
    DecodedValues m_liveValues;
    bool m_closing = false;
    Dialogs m_dialogs { this };
    StatusBar m_statusBar { this };
    PackCommands m_commands { *this };
};
