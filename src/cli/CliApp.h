#pragma once

#include "cli/PackLine.h"
#include "engine/Engine.h"
#include "settings/ProgramSettings.h"

#include <QCommandLineParser>
#include <QObject>
#include <QTextStream>
#include <deque>
#include <map>

// cellvane-cli: search, monitor, download and export on the engine, without a window.
// Each command returns the process's exit code: 0 done, 1 failed, 2 wrong usage, 3 answered polls lost
// (neither in the database nor in its journal).
class CliApp : public QObject
{
    Q_OBJECT
public:
    enum Exit { Ok = 0, Failed = 1, Usage = 2, RowsLost = 3 };

    // out, err: where the command's output and messages go; they outlive it.
    CliApp(const QString &dir, QTextStream &out, QTextStream &err, QObject *parent = nullptr);
    // The communication log on the error stream (--verbose).
    void logVerbosely();

    int search(const QCommandLineParser &args);
    int monitor(const QCommandLineParser &args);
    int download(const QCommandLineParser &args);
    int exportTable(const QCommandLineParser &args);
    // positional: the words after "params" (read, diff FILE, apply FILE).
    int params(const QStringList &positional, const QCommandLineParser &args);

    // A stop was asked for (SIGINT, SIGTERM): the command ends after the exchange in progress.
    void requestStop();

    static QString settingsFile(const QString &dir) { return dir + QStringLiteral("cellvane.INI"); }

private:
    int fail(const QString &message, Exit code = Failed);
    // Why a download ended early, on standard error.
    static QString failureText(const DownloadEnd &end);
    std::optional<DeviceRoster> rosterFrom(const QCommandLineParser &args);
    bool openDatabase();
    // Live states over MQTT when [MQTT] Enabled=1; false when its settings cannot work (said on stderr).
    bool startPublishing();
    int runLoop();
    void printTable();
    void printJson(const PackLine &line, bool replied, bool late);
    // The JSON lines of the oldest ended tick (every line held when `all`), with where their rows are now
    // that the recording has put them away.
    void printHeldJson(const HistoryRecorder::Summary &rows, bool all);
    // COMLIST.INI's pack entries that name no pack, each as FILE:LINE: "text"; `usable` whether a
    // pack can be polled at all (every port with pack entries has a valid one).
    QStringList unknownEntries(const QString &path, bool *usable) const;
    // Where the rows are at the end of a run, said on standard error; the exit code it calls for.
    int reportRecording(int code);

    QString m_dir;
    ProgramSettings m_settings;
    DatabaseSettings m_database;
    Engine m_engine;
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_stopRequested = false;
    bool m_monitoring = false;
    // The JSON lines of the tick in progress, last; before it those of ticks whose rows are being put away.
    struct HeldJson
    {
        JsonLine line;
        bool replied = false;
    };
    std::deque<std::vector<HeldJson>> m_heldJson { 1 };
    bool m_json = false;
    bool m_stats = false;
    bool m_terminal = false;
    int m_printedLines = 0;
    std::map<QString, PackLine> m_lines; // by checked entry
    QStringList m_order;
};
