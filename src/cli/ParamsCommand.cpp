/*
 * Carries out the params actions: read a pack's thresholds into a profile, compare them with a
 * profile file, or write a profile to one or more packs. run() checks the words and options, then
 * awaits read(), diff() or apply(), and the number that comes back is the process's exit code. All
 * three work through a ProfileApply from makeApply(), whose requests go out through exchange(), so
 * a requested stop holds back the next one. Results go to the output stream and messages to the
 * error stream, which keeps redirected output free of remarks.
 */
#include "cli/ParamsCommand.h"

#include "cli/CliApp.h"
#include "engine/DeviceCheck.h"
#include "engine/Engine.h"
#include "engine/ExchangeReply.h"
#include "params/OperationPassword.h"
#include "platform/Console.h"

#include <QFile>

#include "platform/Console.h"

#include <iostream>
#include <string>

namespace {

// One line from the terminal with its echo off; nullopt when standard input is no terminal.
std::optional<QString> readHidden(QTextStream &err)
{
    // Tested before the prompt is written, so a run with redirected input prints no question that
    // nobody can answer.
    if (!Console::inputIsTerminal())
        return std::nullopt;
    err << "Operation password: ";
    // The stream is buffered; without the flush the prompt could appear only after the read it
    // announces.
    err.flush();
    std::string line;
    {
        // The guard lives just for this block, so the echo is off during the read and no longer.
        // The Enter key is not echoed either, hence the line break written after it.
        const Console::EchoOff unseen;
        std::getline(std::cin, line);
    }
    err << '\n';
    err.flush();
    // Typed text is decoded in the system's local encoding, whereas a password file is read as
    // UTF-8.
    QString entry = QString::fromLocal8Bit(line);
    std::fill(line.begin(), line.end(), '\0');
    return entry;
}

// Takes the English text and folds its line breaks and repeated spaces into single spaces, so that
// a message made of several lines fits on one.
QString plain(const MessagePair &message)
{
    QString text = message.en;
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
}

} // namespace

ParamsCommand::ParamsCommand(const QString &dir, const ProgramSettings &settings, Engine &engine,
                             QTextStream &out, QTextStream &err, std::function<bool()> stopped)
    : m_dir(dir)
    , m_settings(settings)
    , m_engine(engine)
    , m_out(out)
    , m_err(err)
    , m_stopped(std::move(stopped))
{
}

// Returns the code it was given so that a caller can report and leave in one statement. The
// helpers that return an optional ignore it and let their caller choose the code.
int ParamsCommand::fail(const QString &message, int code)
{
    m_err << "cellvane-cli: " << message << '\n';
    m_err.flush();
    return code;
}

// A coroutine: `positional` and `roster` are copied into its frame, but `args` is a reference, so
// the parser has to live until the task is finished.
Task<int> ParamsCommand::run(QStringList positional, const QCommandLineParser &args,
                             std::optional<DeviceRoster> roster)
{
    // value() gives an empty string for a word that is not there, so a bare "params" falls into
    // the usage message below.
    const QString action = positional.value(0);
    const QString file = positional.value(1);
    const bool all = args.isSet(QStringLiteral("all"));
    const bool port = args.isSet(QStringLiteral("port"));
    if ((action == u"read" && positional.size() != 1) || (action != u"read" && positional.size() != 2)
        || (action != u"read" && action != u"diff" && action != u"apply"))
        co_return fail(QStringLiteral("params read|diff FILE|apply FILE"), CliApp::Usage);

    if (action == u"apply") {
        // Equal means both were given or neither was; apply needs exactly one of the two.
        if (all == port)
            co_return fail(QStringLiteral("params apply takes --port P --pack N or --all"), CliApp::Usage);
        // Why there is no roster depends on where it was to come from: with --port the options
        // were unusable (2), with --all the device list could not be had (1).
        if (!roster) {
            co_return port ? fail(QStringLiteral("give one --pack list (addresses 1..247) after each --port"),
                                  CliApp::Usage)
                           : fail(QStringLiteral("no device list ") + m_dir + QStringLiteral("COMLIST.INI"),
                                  CliApp::Failed);
        }
        // Without this an empty list would end as "0 of 0 packs verified" and count as a success,
        // since apply() compares the two numbers.
        if (roster->checkedDevices().isEmpty())
            co_return fail(QStringLiteral("no pack to apply the profile to"), CliApp::Failed);
        co_return co_await apply(roster->checkedDevices(), file, args);
    }

    // With --all, without --port or without a roster nothing is checked, and the default Result
    // stands for the refusal that follows.
    const DeviceCheck::Result one
        = roster && port && !all ? DeviceCheck::check(roster->checkedDevices()) : DeviceCheck::Result {};
    if (!one.passed())
        co_return fail(
            QStringLiteral("params %1 takes one --port and one --pack (an address 1..247)").arg(action),
            CliApp::Usage);
    if (action == u"read")
        co_return co_await read(one.device, args);
    co_return co_await diff(one.device, file);
}

// The request is taken by value because the caller's reference may be gone when the coroutine
// resumes. The stop is looked at before sending only: an exchange under way is finished, and a
// later one gets an empty result without reaching the line.
Task<ExchangeResult> ParamsCommand::exchange(ExchangeRequest request)
{
    if (m_stopped())
        co_return ExchangeResult {};
    co_return co_await ExchangeReply::send(m_engine, request, nullptr);
}

// The send function captures `this`, so the object returned must not outlive this ParamsCommand.
ProfileApply ParamsCommand::makeApply()
{
    ProfileApply apply(
        m_dir + QStringLiteral("Parameters.INI"), m_settings.timing,
        [this](const ExchangeRequest &request) { return exchange(request); },
        // A range message names the field by its key in the profile file.
        [](const QString &label) { return ThresholdProfile::keyOf(QStringLiteral("PE") + label.mid(2)); });
    apply.setStopCheck(m_stopped);
    return apply;
}

// On nullopt the reason has already been printed, so callers only choose their exit code. A
// positive line number gives "FILE:12: reason"; other errors name just the file.
std::optional<ThresholdProfile> ParamsCommand::loadProfile(const QString &file)
{
    const ThresholdProfile::Parsed parsed = ThresholdProfile::load(file);
    if (parsed.profile)
        return parsed.profile;
    if (parsed.error.line > 0)
        fail(QStringLiteral("%1:%2: %3").arg(file).arg(parsed.error.line).arg(parsed.error.reason.en),
             CliApp::Failed);
    else
        fail(file + QStringLiteral(": ") + parsed.error.reason.en, CliApp::Failed);
    return std::nullopt;
}

// --password-file takes precedence over the terminal. Only the first line counts, without its line
// ending but with any spaces kept; an empty file gives an empty password, not nullopt, and is left
// to the verification.
std::optional<QString> ParamsCommand::password(const QCommandLineParser &args)
{
    if (args.isSet(QStringLiteral("password-file"))) {
        QFile file(args.value(QStringLiteral("password-file")));
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the password file: ") + file.errorString(), CliApp::Failed);
            return std::nullopt;
        }
        return QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    const std::optional<QString> typed = readHidden(m_err);
    if (!typed)
        fail(QStringLiteral("no terminal to ask for the password: give --password-file FILE"), CliApp::Usage);
    return typed;
}

Task<int> ParamsCommand::read(CheckedDevice device, const QCommandLineParser &args)
{
    const QString out = args.value(QStringLiteral("out"));
    // The target path is checked before the pack is read, so a refused path costs no traffic on
    // the line.
    if (args.isSet(QStringLiteral("out"))) {
        if (const std::optional<MessagePair> refused = ThresholdProfile::refusedSavePath(out, m_dir))
            co_return fail(plain(*refused), CliApp::Failed);
    }
    MessagePair reason;
    // The temporary ProfileApply lives until the whole awaited expression is done, so it is still
    // there whenever the read resumes.
    const std::optional<ThresholdProfile> profile = co_await makeApply().read(device, &reason);
    if (!profile)
        co_return fail(device.entry + QStringLiteral(": ") + plain(reason), CliApp::Failed);
    // Standard output gets the profile text alone, which can be redirected straight into a file.
    if (!args.isSet(QStringLiteral("out"))) {
        m_out << profile->toText();
        m_out.flush();
        co_return CliApp::Ok;
    }
    QString error;
    if (!profile->save(out, &error))
        co_return fail(QStringLiteral("cannot write ") + out + QStringLiteral(": ") + error, CliApp::Failed);
    m_err << "saved " << out << '\n';
    co_return CliApp::Ok;
}

// Exit 0 when equal, 1 when they differ, 2 when it cannot tell (as diff does).
Task<int> ParamsCommand::diff(CheckedDevice device, QString file)
{
    const std::optional<ThresholdProfile> profile = loadProfile(file);
    // Usage is 2, which stands for "cannot tell" here. Failed would be 1 and would read as
    // "different".
    if (!profile)
        co_return CliApp::Usage;
    MessagePair reason;
    const std::optional<ThresholdProfile> actual = co_await makeApply().read(device, &reason);
    if (!actual)
        co_return fail(device.entry + QStringLiteral(": ") + plain(reason), CliApp::Usage);
    // Only a remark: the comparison goes on and the exit code does not depend on it.
    if (ProfileApply::otherModel(*profile, *actual))
        m_err << "cellvane-cli: " << plain(ProfileApply::modelNote(*profile, *actual)) << '\n';
    // Called on the profile, so `expected` is the file's value and `actual` the pack's.
    const QList<ThresholdProfile::Difference> differences = profile->differencesFrom(*actual);
    for (const ThresholdProfile::Difference &d : differences) {
        const QString unit = ThresholdProfile::unitOf(d.field);
        const QString suffix = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
        m_out << ThresholdProfile::keyOf(d.field) << ": pack " << d.actual << suffix << ", profile "
              << d.expected << suffix << '\n';
    }
    m_out.flush();
    if (differences.isEmpty()) {
        m_err << device.entry << " equals " << file << '\n';
        co_return CliApp::Ok;
    }
    m_err << differences.size() << (differences.size() == 1 ? " value differs\n" : " values differ\n");
    co_return CliApp::Failed;
}

// Everything that can refuse the whole job (the file, the checks, the password) comes before the
// first pack. From there on each pack has its own outcome, and a failure on one does not keep the
// next from being tried.
Task<int> ParamsCommand::apply(QStringList entries, QString file, const QCommandLineParser &args)
{
    const std::optional<ThresholdProfile> profile = loadProfile(file);
    if (!profile)
        co_return CliApp::Failed;
    ProfileApply apply = makeApply();
    CheckSteps steps;
    // The steps may hold more than messages; only the messages are printed, and then the refusal
    // as a whole.
    if (!apply.checkProfile(*profile, steps)) {
        for (const CheckStep &step : steps) {
            if (step.kind == CheckStep::Message)
                m_err << "cellvane-cli: " << plain(step.message) << '\n';
        }
        co_return fail(file + QStringLiteral(" did not pass the checks: nothing was written"),
                       CliApp::Failed);
    }
    // Asked for only now, so nobody types a password for a profile that is going to be refused.
    // One entry covers all the packs of the run.
    const std::optional<QString> entry = password(args);
    if (!entry)
        co_return CliApp::Failed;
    if (!OperationPassword::verifyWithIni(*entry, CliApp::settingsFile(m_dir)))
        co_return fail(QStringLiteral("The password you entered is incorrect!"), CliApp::Failed);

    // Thresholds of another model (another cell count, another build) are written only when asked for.
    const bool anyModel = args.isSet(QStringLiteral("any-model"));
    // Nobody is asked during the run: the option answers for every pack, whatever models are
    // passed in.
    apply.setModelQuestion(
        [anyModel](const CheckedDevice &, const QString &, const QString &) { return anyModel; });
    int verified = 0;
    int otherModels = 0;
    for (const QString &name : entries) {
        // A stop leaves the remaining packs without a row, but they still count in the total:
        // after 2 of 5 the summary says so and the exit code is 1.
        if (m_stopped())
            break;
        // Each entry is checked by itself, so an unusable one gets a row with its reason while the
        // others are still written.
        const DeviceCheck::Result checked = DeviceCheck::check({ name });
        ProfileApply::Outcome outcome;
        if (checked.passed()) {
            outcome = co_await apply.applyTo(*profile, checked.device);
        } else {
            outcome.device = checked.device;
            outcome.reasons << MessagePair { {}, QStringLiteral("not a pack address") };
        }
        verified += outcome.state == ProfileApply::Outcome::State::Verified ? 1 : 0;
        otherModels += outcome.state == ProfileApply::Outcome::State::OtherModel ? 1 : 0;
        // One tab-separated row per pack: entry, state, values written out of those planned,
        // details. It is flushed at once so that progress shows while the next pack is being
        // worked on.
        m_out << name << '\t' << ProfileApply::stateText(outcome.state).en << '\t' << outcome.written << '/'
              << outcome.planned << '\t' << ProfileApply::detailText(outcome, false) << '\n';
        m_out.flush();
    }
    m_err << verified << " of " << entries.size() << " packs verified\n";
    if (otherModels > 0)
        m_err
            << "cellvane-cli: packs of another model than the profile's were left alone; --any-model writes "
               "them too\n";
    // Success means that every pack listed was verified. One skipped for its model counts against
    // it: 4 verified of 5 returns 1.
    co_return verified == entries.size() ? CliApp::Ok : CliApp::Failed;
}
