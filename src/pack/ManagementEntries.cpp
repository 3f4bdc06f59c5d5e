/*
 * Converts typed entries into 16-bit register words and payload bytes. DecimalScale does the
 * number parsing, and an entry it refuses is passed on as nullopt, so the caller must test the
 * result before building a frame.
 */
#include "pack/ManagementEntries.h"

#include "link/ModbusFrame.h"
#include "pack/DecimalScale.h"

#include <limits>

std::optional<quint16> ManagementEntries::scaled(const QString &entry, int decimals)
{
    const std::optional<qint64> value = DecimalScale::scale(entry, decimals);
    if (!value)
        return std::nullopt;
    // Masking leaves a negative value in two's complement: "-5" with one decimal is -50 and
    // becomes 0xFFCE.
    return quint16(quint64(*value) & 0xFFFF);
}

std::optional<quint16> ManagementEntries::whole(const QString &entry)
{
    // Needed before scaled, which would accept "12.7" and drop the fraction.
    if (!DecimalScale::isInteger(entry))
        return std::nullopt;
    return scaled(entry, 0);
}

std::optional<QByteArray> ManagementEntries::cycleCountPayload(const QString &entry)
{
    if (!DecimalScale::isInteger(entry))
        return std::nullopt;
    const std::optional<qint64> value = DecimalScale::scale(entry, 0);
    // The pack counts cycles unsigned, as they are read back: a negative count is no count.
    if (!value || *value < 0 || *value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    const quint32 word = quint32(*value);
    // 70000 is 0x00011170, so the words are 0x0001 and 0x1170 and the bytes 00 01 11 70.
    return wordsPayload({ quint16(word >> 16), quint16(word & 0xFFFF) });
}

QByteArray ManagementEntries::wordsPayload(std::initializer_list<quint16> words)
{
    QByteArray bytes;
    for (quint16 w : words)
        bytes.append(char(w >> 8)).append(char(w & 0xFF));
    return bytes;
}

quint16 ManagementEntries::switchWord(const QList<bool> &checks)
{
    // Most significant character first, as the bit text is built from the highest box down.
    QString bits(16, u'0');
    // The first box fills the last character: checked, unchecked, checked ends in "101", which is
    // 5.
    for (qsizetype i = 0; i < checks.size() && i < 16; ++i)
        bits[15 - i] = checks.at(i) ? u'1' : u'0';
    return quint16(ModbusFrame::bitsToInt(bits));
}

QList<MessagePair> ManagementEntries::cutOffActions(quint16 switchWord)
{
    QList<MessagePair> actions;
    // Bits 0 and 1 count when clear, bit 2 when set: word 0 lists both MOSFETs, word 3 nothing.
    if (!(switchWord & 0x1))
        actions.append({ QStringLiteral("关闭充电MOSFET"), QStringLiteral("Charge MOSFET off") });
    if (!(switchWord & 0x2))
        actions.append({ QStringLiteral("关闭放电MOSFET"), QStringLiteral("Discharge MOSFET off") });
    if (switchWord & 0x4)
        actions.append({ QStringLiteral("强制休眠"), QStringLiteral("Forced sleep") });
    return actions;
}
