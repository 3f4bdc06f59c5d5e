/*
 * Builds one history row from a decoded poll by appending the columns in turn through add(), so
 * the order of the calls in of() is the column order of the row and has to match the table.
 */
#include "storage/HistoryRow.h"

#include "base/Language.h"
#include "pack/DecodedValues.h"
#include "pack/IdentityList.h"
#include "pack/RegisterMap.h"

namespace RM = RegisterMap;

// Both lists grow in step, so one index names the same column in each.
void HistoryRow::add(const QString &text, std::optional<double> figure)
{
    m_texts.append(text);
    m_figures.append(figure);
}

HistoryRow HistoryRow::of(const DecodedValues &v, const IdentityList &identities, const Language &language)
{
    using Figure = DecodedValues::Figure;
    HistoryRow row;
    // The calls below add 25 columns besides the RM::CellCount cells. This only reserves room, so
    // another cell count costs at most a reallocation.
    row.m_texts.reserve(41);
    row.m_figures.reserve(41);
    // A figure no reply carried: an empty text, or 0 where the column holds a scaled or hex figure.
    const auto whole = [&row](const Figure &figure) {
        row.add(DecodedValues::decimal(figure),
                figure ? std::optional<double>(double(*figure)) : std::nullopt);
    };
    // A value of 3300 gives the figure 3.3; a missing one is stored as 0 in both text and figure.
    const auto thousandths = [&row](const Figure &figure) {
        const qint64 value = figure.value_or(0);
        row.add(RM::scaledText(value, 3), double(value) / 1000);
    };
    const auto hex = [&row](const Figure &word) {
        const quint16 value = quint16(word.value_or(0));
        row.add(RM::hexWord(value), value);
    };
    const QString port = v.originPort();
    const QString pack = v.originPack();

    row.add(port + u'_' + pack);
    row.add(RM::timestampText(v.receivedAt()));
    row.add(language.text(QStringLiteral("PUBLIC"), RM::statusKeyOfWord(v.statusWord())));
    // A missing status word is read as 0 here.
    row.add(RM::heaterOn(quint16(v.statusWord().value_or(0))) ? QStringLiteral("On") : QStringLiteral("Off"));
    hex(v.alarmWord());
    hex(v.protectionWord());
    hex(v.faultWord());
    whole(v.cycleCount());
    thousandths(v.currentMa());
    whole(v.maxChargingCurrent());
    thousandths(v.voltageMv());
    whole(v.soc());
    whole(v.soh());
    whole(v.pcbTemp());
    whole(v.ambientTemp());
    whole(v.highestTemp());
    for (int s = 1; s <= 4; ++s)
        whole(v.sensorTemp(s));
    for (int c = 1; c <= RM::CellCount; ++c)
        thousandths(v.cellMv(c));
    whole(v.capacityAh());
    whole(v.remainingCapacity());
    // model(), version() and serial() count back from the end of the row, so these three must stay
    // last and in this order.
    row.add(identities.lookup(port, pack, QStringLiteral("Module")));
    row.add(identities.lookup(port, pack, QStringLiteral("VER")));
    row.add(identities.lookup(port, pack, QStringLiteral("ISDN")));
    return row;
}
