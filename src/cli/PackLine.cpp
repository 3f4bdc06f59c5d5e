/*
 * Holds the latest state of one pack and renders it in two ways, as a fixed-width table row and as
 * a JSON object. The monitor feeds it through replied(), setOnline() and setLinkFigures(), which
 * are independent of each other, and text(), json(), linkText() and linkJson() only read what was
 * stored last. Values survive a failed poll, so a pack that has gone offline still shows its last
 * reply, with an age that keeps growing. The current time is passed in by the caller and not read
 * from the clock here.
 */
#include "cli/PackLine.h"

#include "pack/LiveFigures.h"
#include "pack/RegisterMap.h"
#include "present/OutcomeTexts.h"

namespace {

// A word the reply did not carry is shown as 0, the same as one with no bit set.
QString hexWord(const DecodedValues::Figure &word)
{
    return RegisterMap::hexWord(quint16(word.value_or(0)));
}

// A figure in thousandths as the number it stands for.
double units(qint64 thousandths)
{
    // For example 3345 mV gives 3.345 V.
    return double(thousandths) / 1000.0;
}

} // namespace

// Replaces the previous reply as a whole. It does not touch the online state, which the caller
// sets apart through setOnline().
void PackLine::replied(const DecodedValues &values, const QDateTime &at)
{
    m_values = values;
    m_atMs = at.toMSecsSinceEpoch();
}

// Whole seconds, cut and not rounded: 2999 ms after the reply is still 2. There is no age before
// the first reply, which is different from an age of 0.
std::optional<qint64> PackLine::ageSeconds(qint64 nowMs) const
{
    if (!m_values)
        return std::nullopt;
    return (nowMs - m_atMs) / 1000;
}

// Built once, at the first call, and handed out by reference afterwards. The widths repeat those
// of text() and portColumn(), so a column changed in one place has to be changed in the other; a
// negative width aligns to the left.
const QString &PackLine::header()
{
    static const QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                                    .arg(QStringLiteral("PORT"), -22)
                                    .arg(QStringLiteral("PACK"), 4)
                                    .arg(QStringLiteral("VOLT V"), 8)
                                    .arg(QStringLiteral("CURR A"), 9)
                                    .arg(QStringLiteral("SOC"), 4)
                                    .arg(QStringLiteral("CELL MIN..MAX V"), 15)
                                    .arg(QStringLiteral("TMAX"), 5)
                                    .arg(QStringLiteral("ALARM"), 5)
                                    .arg(QStringLiteral("PROT"), 5)
                                    .arg(QStringLiteral("STATE"));
    return text;
}

QString PackLine::portColumn() const
{
    // Put in apart from the rest: a later arg() would take a "%2" inside the port name for its own.
    return m_port.leftJustified(22) + u' ';
}

// The state is put together first because both kinds of row end with it: a pack that has replied
// gets the full columns, one that never has gets a dash. It reads for instance "online 3 s", with
// the reason appended when the last poll failed.
QString PackLine::text(qint64 nowMs) const
{
    QString state = m_online ? QStringLiteral("online") : QStringLiteral("offline");
    if (const std::optional<qint64> age = ageSeconds(nowMs))
        state += QStringLiteral(" %1 s").arg(*age);
    // The last poll failed: why.
    if (m_link.last.failed())
        state += QStringLiteral(", ") + OutcomeTexts::outcome(m_link.last).en;
    if (!m_values) {
        return portColumn() + QStringLiteral("%1 %2").arg(m_pack, 4).arg(QStringLiteral("-"), 8)
            + QStringLiteral(" ").repeated(47) + state;
    }
    // Each column right-aligned in its width, all into one string: a table is printed at every tick.
    QString line = portColumn();
    // The eight columns take 55 characters and a space after each, 63 in all, so 64 leaves room
    // for them and usually saves a second allocation.
    line.reserve(line.size() + 64 + state.size());
    // A text wider than its column is written in full and pushes the rest of the row to the right;
    // qMax keeps the padding from going negative.
    const auto column = [&line](const QString &text, int width) {
        line.append(QString(qMax(0, width - int(text.size())), u' ')).append(text).append(u' ');
    };
    const LiveFigures::CellRange cells = LiveFigures::cellRange(*m_values);
    const QString cellMin = cells.minMv != 0 ? LiveFigures::thousandths(cells.minMv) : QStringLiteral("0");
    column(m_pack, 4);
    column(LiveFigures::thousandths(m_values->voltageMv().value_or(0)), 8);
    column(LiveFigures::thousandths(m_values->currentMa().value_or(0)), 9);
    column(DecodedValues::decimal(m_values->soc()), 4);
    column(cellMin + QStringLiteral("..") + LiveFigures::thousandths(cells.maxMv), 15);
    column(DecodedValues::decimal(m_values->highestTemp()), 5);
    column(hexWord(m_values->alarmWord()), 5);
    column(hexWord(m_values->protectionWord()), 5);
    // The state goes last because its length varies and nothing after it has to line up.
    return line.append(state);
}

// The order of the inserts does not matter for the output, as JsonLine keeps its members sorted by
// key. "cause" is there only when the last poll failed.
JsonLine PackLine::json(qint64 nowMs) const
{
    JsonLine object;
    object.insert(QLatin1StringView("port"), m_port);
    object.insert(QLatin1StringView("pack"), double(m_pack.toInt()));
    object.insert(QLatin1StringView("online"), m_online);
    const std::optional<qint64> age = ageSeconds(nowMs);
    // Both branches are std::optional<double>, which picks the overload that writes null when
    // there is no age.
    object.insert(QLatin1StringView("age_s"), age ? std::optional<double>(double(*age)) : std::nullopt);
    if (m_link.last.failed())
        object.insert(QLatin1StringView("cause"), OutcomeTexts::outcome(m_link.last).en);
    // Before the first reply the measured members are left out, not written as 0, so a reader must
    // expect objects without "voltage" and the rest. After a reply, a single figure that is
    // missing from it is written as 0.
    if (!m_values)
        return object;
    const LiveFigures::CellRange cells = LiveFigures::cellRange(*m_values);
    object.insert(QLatin1StringView("time"), RegisterMap::timestampText(m_values->receivedAt()));
    object.insert(QLatin1StringView("voltage"), units(m_values->voltageMv().value_or(0)));
    object.insert(QLatin1StringView("current"), units(m_values->currentMa().value_or(0)));
    object.insert(QLatin1StringView("soc"), double(m_values->soc().value_or(0)));
    object.insert(QLatin1StringView("cell_min"), units(cells.minMv));
    object.insert(QLatin1StringView("cell_max"), units(cells.maxMv));
    object.insert(QLatin1StringView("temp_max"), double(m_values->highestTemp().value_or(0)));
    object.insert(QLatin1StringView("alarm"), hexWord(m_values->alarmWord()));
    object.insert(QLatin1StringView("protection"), hexWord(m_values->protectionWord()));
    return object;
}

// Two templates, each numbered from %1, joined into one line. The widths are repeated in
// linkText() and have to stay equal to those there.
QString PackLine::linkHeader()
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
               .arg(QStringLiteral("PORT"), -22)
               .arg(QStringLiteral("PACK"), 4)
               .arg(QStringLiteral("POLLS"), 7)
               .arg(QStringLiteral("REPLIES"), 7)
               .arg(QStringLiteral("TIMEOUT"), 7)
               .arg(QStringLiteral("CRC"), 5)
               .arg(QStringLiteral("FOREIGN"), 7)
               .arg(QStringLiteral("MEDIAN MS"), 9)
               .arg(QStringLiteral("MAX MS"), 8)
        + QStringLiteral(" %1 %2 %3")
              .arg(QStringLiteral("EXCEPT"), 9)
              .arg(QStringLiteral("BAD"), 5)
              .arg(QStringLiteral("NO PORT"), 7);
}

QString PackLine::linkText() const
{
    return portColumn()
        + QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
              .arg(m_pack, 4)
              .arg(m_link.polls, 7)
              .arg(m_link.replies, 7)
              .arg(m_link.timeouts, 7)
              .arg(m_link.crcErrors, 5)
              .arg(m_link.foreignFrames, 7)
              .arg(LinkFigures::msText(m_link.medianUs), 9)
              .arg(LinkFigures::msText(m_link.highestUs), 8)
        + QStringLiteral(" %1 %2 %3")
              .arg(exceptionText(), 9)
              .arg(m_link.malformed, 5)
              .arg(m_link.portUnavailable, 7);
}

QString PackLine::exceptionText() const
{
    // The count, and the code of the last one: "3 (02)".
    if (m_link.exceptions == 0)
        return QStringLiteral("0");
    // The code is padded to two hexadecimal digits, so a code of 11 reads "0b".
    return QStringLiteral("%1 (%2)")
        .arg(m_link.exceptions)
        .arg(m_link.lastExceptionCode, 2, 16, QLatin1Char('0'));
}

// Counters are converted to double because that is JsonLine's number type; whole values up to 2^53
// still print without a fraction. The exception code is decimal here, 11 where the table has "0b".
JsonLine PackLine::linkJson() const
{
    // Microseconds to milliseconds, keeping the fraction: 12345 becomes 12.345. A time that was
    // never measured becomes null, not 0.
    const auto ms = [](const std::optional<qint64> &us) {
        return us ? std::optional<double>(double(*us) / 1000.0) : std::nullopt;
    };
    JsonLine object;
    object.insert(QLatin1StringView("polls"), double(m_link.polls));
    object.insert(QLatin1StringView("replies"), double(m_link.replies));
    object.insert(QLatin1StringView("timeouts"), double(m_link.timeouts));
    object.insert(QLatin1StringView("crc_errors"), double(m_link.crcErrors));
    object.insert(QLatin1StringView("foreign_frames"), double(m_link.foreignFrames));
    object.insert(QLatin1StringView("exceptions"), double(m_link.exceptions));
    object.insert(QLatin1StringView("last_exception_code"), double(m_link.lastExceptionCode));
    object.insert(QLatin1StringView("malformed"), double(m_link.malformed));
    object.insert(QLatin1StringView("port_unavailable"), double(m_link.portUnavailable));
    object.insert(QLatin1StringView("median_ms"), ms(m_link.medianUs));
    object.insert(QLatin1StringView("max_ms"), ms(m_link.highestUs));
    return object;
}
