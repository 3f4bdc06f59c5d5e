/*
 * Sorts the outcome of each probed address under its port and turns the result into matching
 * Chinese and English texts. probed() finds or creates the port's entry through port(), so ports
 * keeps the order in which they were first mentioned. portLine() words one entry and shortLine()
 * adds up the figures of the whole list.
 */
#include "engine/SearchSummary.h"

#include <QStringList>

namespace {

QString numbers(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The reference points into the ports list. Adding another port can move the entries, so use it
// before the next call that may append.
SearchSummary::Port &SearchSummary::port(const QString &name)
{
    for (Port &known : ports) {
        if (known.name == name)
            return known;
    }
    ports.append(Port { name, {}, {}, 0, {} });
    return ports.last();
}

void SearchSummary::probed(const QString &name, int address, const PollOutcome &outcome,
                           const QString &portError)
{
    Port &entry = port(name);
    switch (outcome.kind) {
    case PollOutcome::Kind::Replied:
        entry.found << address;
        break;
    case PollOutcome::Kind::NoAnswer:
        ++entry.silent;
        break;
    case PollOutcome::Kind::PortUnavailable:
        // The other methods test this text for emptiness to tell an unopened port, so it has to be
        // non-empty here to have an effect.
        entry.portError = portError;
        break;
    case PollOutcome::Kind::BadCrc:
    case PollOutcome::Kind::Exception:
    case PollOutcome::Kind::Malformed:
    case PollOutcome::Kind::ForeignReply:
        // The outcome is kept whole with its address because portLine() later asks it for its text
        // in both languages.
        entry.troubled.append({ address, outcome });
        break;
    }
}

// Silent addresses do not count as trouble; an address without a pack is a normal result of a
// search.
bool SearchSummary::anyTrouble() const
{
    for (const Port &entry : ports) {
        if (!entry.troubled.isEmpty() || !entry.portError.isEmpty())
            return true;
    }
    return false;
}

MessagePair SearchSummary::portLine(const Port &port)
{
    // A port that could not be opened gets this line alone, without its counts.
    if (!port.portError.isEmpty())
        return { port.name + QStringLiteral("：无法打开（") + port.portError + QStringLiteral("）"),
                 port.name + QStringLiteral(": cannot be opened (") + port.portError + QStringLiteral(")") };
    QString zh = port.name + QStringLiteral("：找到 %1 个").arg(port.found.size());
    QString en = port.name + QStringLiteral(": %1 found").arg(port.found.size());
    if (!port.found.isEmpty()) {
        zh += QStringLiteral("（") + numbers(port.found) + QStringLiteral("）");
        en += QStringLiteral(" (") + numbers(port.found) + QStringLiteral(")");
    }
    if (!port.troubled.isEmpty()) {
        QStringList zhParts;
        QStringList enParts;
        for (const auto &[address, outcome] : port.troubled) {
            const MessagePair cause = outcome.text();
            // The cause goes in last, so a percent sign inside it is not taken for a placeholder.
            zhParts << QStringLiteral("%1（%2）").arg(address).arg(cause.zh);
            enParts << QStringLiteral("%1 (%2)").arg(address).arg(cause.en);
        }
        zh += QStringLiteral("，应答错误的地址 ") + zhParts.join(QStringLiteral("、"));
        en += QStringLiteral(", answered with errors at ") + enParts.join(QStringLiteral(", "));
    }
    zh += QStringLiteral("，%1 个无应答").arg(port.silent);
    en += QStringLiteral(", %1 silent").arg(port.silent);
    return { zh, en };
}

MessagePair SearchSummary::shortLine() const
{
    qsizetype found = 0;
    qsizetype troubled = 0;
    int silent = 0;
    int unopened = 0;
    for (const Port &entry : ports) {
        found += entry.found.size();
        troubled += entry.troubled.size();
        silent += entry.silent;
        // This counts ports, while the three sums above count addresses.
        unopened += entry.portError.isEmpty() ? 0 : 1;
    }
    MessagePair line {
        QStringLiteral("找到 %1 个，%2 个应答错误，%3 个无应答").arg(found).arg(troubled).arg(silent),
        QStringLiteral("%1 found, %2 answered with errors, %3 silent").arg(found).arg(troubled).arg(silent)
    };
    if (unopened > 0) {
        line.zh += QStringLiteral("，%1 个端口无法打开").arg(unopened);
        line.en += QStringLiteral(", %1 ports not opened").arg(unopened);
    }
    return line;
}
