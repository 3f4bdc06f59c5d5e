#pragma once

#include "engine/DeviceRoster.h"
#include "params/ProfileApply.h"
#include "settings/ProgramSettings.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <functional>
#include <optional>

class Engine;

// `cellvane-cli params read|diff|apply`: threshold profiles from and into packs, through the same checks,
// requests and password as the parameter page.
class ParamsCommand
{
public:
    // roster: the packs named by --port/--pack, or the saved device tree when no --port is given
    // (nullopt when neither can be had).
    ParamsCommand(const QString &dir, const ProgramSettings &settings, Engine &engine, QTextStream &out,
                  QTextStream &err, std::function<bool()> stopped);

    // positional: the words after "params". Gives the exit code when its requests have ended; the
    // command and args outlive it.
    Task<int> run(QStringList positional, const QCommandLineParser &args, std::optional<DeviceRoster> roster);

private:
    Task<int> read(CheckedDevice device, const QCommandLineParser &args);
    Task<int> diff(CheckedDevice device, QString file);
    Task<int> apply(QStringList entries, QString file, const QCommandLineParser &args);

    std::optional<ThresholdProfile> loadProfile(const QString &file);
    std::optional<QString> password(const QCommandLineParser &args);
    Task<ExchangeResult> exchange(ExchangeRequest request);
    ProfileApply makeApply();
    int fail(const QString &message, int code);

    QString m_dir;
    const ProgramSettings &m_settings;
    Engine &m_engine;
    QTextStream &m_out;
    QTextStream &m_err;
    std::function<bool()> m_stopped;
};
