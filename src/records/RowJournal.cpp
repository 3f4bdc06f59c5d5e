/*
 * Writes packed rows to a file in checksummed blocks and reads them back as far as the blocks are
 * whole. read() stops at the first block that does not fit or check, and its validBytes tells
 * resume() where to cut the file and go on; restart() begins an empty one instead. append() works
 * only after one of these two has succeeded.
 */
#include "records/RowJournal.h"

#include <QtEndian>

namespace {

// File: magic, generation; then blocks: payload length, CRC-16 of the payload, payload. The payload is
// rows, each its packed length and the packed row. All numbers big-endian.
constexpr char Magic[4] = { 'C', 'V', 'R', 'J' };
constexpr qsizetype HeaderBytes = 8;
constexpr qsizetype BlockHeaderBytes = 6;

// The type sets the width in the file, so callers cast explicitly; another type changes the
// format.
template<typename T> void appendNumber(QByteArray &out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

// Checks no bounds: the caller makes sure enough bytes remain.
template<typename T> T numberAt(const QByteArray &in, qsizetype at)
{
    return qFromBigEndian<T>(in.constData() + at);
}

} // namespace

QByteArray RowJournal::pack(const QStringList &values)
{
    QByteArray packed;
    packed.reserve(512);
    for (const QString &value : values) {
        // The cut keeps the size within the two length bytes. The texts "AB" and "" pack to 00 02
        // 41 42 00 00.
        const QByteArray text = value.toUtf8().left(0xFFFF);
        appendNumber(packed, quint16(text.size()));
        packed.append(text);
    }
    return packed;
}

QStringList RowJournal::unpack(const QByteArray &packed)
{
    QStringList values;
    for (qsizetype at = 0; at + 2 <= packed.size();) {
        // Limited to the bytes left, so a damaged length gives a shorter text instead of a read
        // past the end.
        const qsizetype length = qMin<qsizetype>(numberAt<quint16>(packed, at), packed.size() - at - 2);
        values.append(QString::fromUtf8(packed.constData() + at + 2, length));
        at += 2 + length;
    }
    return values;
}

std::optional<RowJournal::Contents> RowJournal::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < HeaderBytes || !bytes.startsWith(QByteArrayView(Magic, sizeof Magic)))
        return std::nullopt;
    Contents contents;
    contents.generation = numberAt<quint32>(bytes, 4);
    qsizetype at = HeaderBytes;
    while (bytes.size() - at >= BlockHeaderBytes) {
        const qsizetype length = numberAt<quint32>(bytes, at);
        // Tested before the view is made, since a torn block can announce more bytes than the file
        // has.
        if (length > bytes.size() - at - BlockHeaderBytes)
            break;
        const QByteArrayView payload(bytes.constData() + at + BlockHeaderBytes, length);
        if (qChecksum(payload) != numberAt<quint16>(bytes, at + 4))
            break;
        // Collected apart from the contents, so a block is taken whole or not at all.
        std::vector<QByteArray> rows;
        qsizetype r = 0;
        while (r + 4 <= payload.size()) {
            const qsizetype rowLength = qFromBigEndian<quint32>(payload.data() + r);
            if (rowLength > payload.size() - r - 4)
                break;
            rows.emplace_back(payload.data() + r + 4, rowLength);
            r += 4 + rowLength;
        }
        // The rows must fill the payload exactly, even when the checksum matches.
        if (r != payload.size())
            break;
        std::move(rows.begin(), rows.end(), std::back_inserter(contents.rows));
        at += BlockHeaderBytes + length;
    }
    // `at` moves only past accepted blocks: the header and one block with a 20-byte payload give 8
    // + 6 + 20 = 34.
    contents.validBytes = at;
    return contents;
}

RowJournal::RowJournal(const QString &path)
    : m_file(path)
{
}

void RowJournal::setPath(const QString &path)
{
    m_file.close();
    m_file.setFileName(path);
}

bool RowJournal::restart(quint32 generation)
{
    m_file.close();
    m_generation = generation;
    // Unbuffered hands each write to the system at once, so written rows outlive the process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    QByteArray header(Magic, sizeof Magic);
    appendNumber(header, generation);
    if (m_file.write(header) != header.size()) {
        m_file.close();
        return false;
    }
    return true;
}

bool RowJournal::resume(const Contents &contents)
{
    m_file.close();
    m_generation = contents.generation;
    // ReadWrite because WriteOnly alone would make QFile empty the file on opening.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.resize(contents.validBytes)
        || !m_file.seek(contents.validBytes)) {
        m_file.close();
        return false;
    }
    return true;
}

bool RowJournal::append(std::span<const QByteArray> rows)
{
    if (!m_file.isOpen())
        return false;
    QByteArray payload;
    for (const QByteArray &row : rows) {
        appendNumber(payload, quint32(row.size()));
        payload.append(row);
    }
    QByteArray block;
    block.reserve(BlockHeaderBytes + payload.size());
    appendNumber(block, quint32(payload.size()));
    // Covers the payload, not the length before it. Rows of 10 and 20 bytes make a payload of 38
    // and a block of 44.
    appendNumber(block, qChecksum(payload));
    block.append(payload);
    if (m_file.write(block) != block.size()) {
        m_file.close();
        return false;
    }
    return true;
}
