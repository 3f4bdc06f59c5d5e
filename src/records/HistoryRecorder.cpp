#include "records/HistoryRecorder.h"

#include "app/Language.h"
#include "monitor/DecodedValues.h"
#include "monitor/IdentityList.h"
#include "monitor/RegisterMap.h"
#include "monitor/ReplyDecoder.h"
#include "records/Database.h"

namespace RM = RegisterMap;

HistoryRecorder::HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                                 QObject *parent)
    : QObject(parent)
    , m_decoder(decoder)
    , m_language(language)
    , m_database(database)
{
    connect(&m_decoder, &ReplyDecoder::historyRowRequested, this, &HistoryRecorder::AppendHistoryRow);
}

QStringList HistoryRecorder::rowValues(const DecodedValues &v, const IdentityList &identities,
                                       const Language &language)
{
    const auto number = [](const QString &text) { return DecodedValues::number(text); };
    const auto thousandths = [&](const QString &text) { return RM::scaledText(number(text), 3); };
    const auto hex = [&](const QString &text) { return RM::hexWord(quint16(number(text))); };
    const QString port = v.originPort();
    const QString pack = v.originPack();
    const int status = number(v.statusWord());

    QStringList row {
        port + u'_' + pack,
        v.receivedAt(),
        language.text(QStringLiteral("PUBLIC"), RM::statusKeyOfWordText(v.statusWord())),
        RM::heaterOn(quint16(status)) ? QStringLiteral("On") : QStringLiteral("Off"),
        hex(v.alarmWord()),
        hex(v.protectionWord()),
        hex(v.faultWord()),
        v.cycleCount(),
        thousandths(v.currentMa()),
        v.maxChargingCurrent(),
        thousandths(v.voltageMv()),
        v.soc(),
        v.soh(),
        v.pcbTemp(),
        v.ambientTemp(),
        v.highestTemp(),
    };
    for (int s = 1; s <= 4; ++s)
        row.append(v.sensorTemp(s));
    for (int c = 1; c <= RM::CellCount; ++c)
        row.append(thousandths(v.cellMv(c)));
    row.append(v.capacityAh());
    row.append(v.remainingCapacity());
    row.append(identities.lookup(port, pack, QStringLiteral("Module")));
    row.append(identities.lookup(port, pack, QStringLiteral("VER")));
    row.append(identities.lookup(port, pack, QStringLiteral("ISDN")));
    return row;
}

void HistoryRecorder::AppendHistoryRow()
{
    const QStringList row = rowValues(m_decoder.values(), m_decoder.identities(), m_language);
    if (m_database.appendRow(TableLayout::Table::WorkTable, row)) {
        m_failing = false;
        return;
    }
    if (!m_failing) {
        m_failing = true;
        emit rowRefused(m_database.lastError());
    }
}
