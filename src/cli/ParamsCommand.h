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

    // positional: the words after "params". Returns the exit code.
    int run(const QStringList &positional, const QCommandLineParser &args,
            const std::optional<DeviceRoster> &roster);

private:
    int read(const CheckedDevice &device, const QCommandLineParser &args);
    int diff(const CheckedDevice &device, const QString &file);
    int apply(const QStringList &entries, const QString &file, const QCommandLineParser &args);

    std::optional<ThresholdProfile> loadProfile(const QString &file);
    std::optional<QString> password(const QCommandLineParser &args);
    ExchangeResult exchange(const ExchangeRequest &request);
    ProfileApply makeApply();
    int fail(const QString &message, int code);

    QString m_dir;
    const ProgramSettings &m_settings;
    Engine &m_engine;
    QTextStream &m_out;
    QTextStream &m_err;
    std::function<bool()> m_stopped;
};
