#include "storage/RowJournal.h"

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>

namespace {

// File: magic, generation and the CRC-16 of the generation; then blocks: sync word, generation, payload
// length, CRC-16 of those two and the payload, payload. The payload is rows, each its packed length and
// the packed row. All numbers big-endian. Journals of the first format (magic CVRJ: generation, then
// blocks of length, CRC-16 of the payload, payload) are still read.
constexpr char Magic[4] = { 'C', 'V', 'R', '2' };
constexpr char OldMagic[4] = { 'C', 'V', 'R', 'J' };
constexpr char Sync[4] = { 'C', 'V', 'R', 'B' };
constexpr qsizetype HeaderBytes = 10;
constexpr qsizetype BlockHeaderBytes = 14;
constexpr qsizetype OldHeaderBytes = 8;
constexpr qsizetype OldBlockHeaderBytes = 6;

template<typename T> void appendNumber(QByteArray &out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

template<typename T> T numberAt(QByteArrayView in, qsizetype at)
{
    return qFromBigEndian<T>(in.data() + at);
}

// The rows of one payload; nullopt when they do not fill it exactly.
std::optional<std::vector<QByteArray>> payloadRows(QByteArrayView payload)
{
    std::vector<QByteArray> rows;
    qsizetype r = 0;
    while (r + 4 <= payload.size()) {
        const qsizetype rowLength = numberAt<quint32>(payload, r);
        if (rowLength > payload.size() - r - 4)
            return std::nullopt;
        rows.emplace_back(payload.data() + r + 4, rowLength);
        r += 4 + rowLength;
    }
    if (r != payload.size())
        return std::nullopt;
    return rows;
}

void take(RowJournal::Contents &contents, std::vector<QByteArray> &&rows, quint32 generation)
{
    contents.rowGenerations.insert(contents.rowGenerations.end(), rows.size(), generation);
    std::move(rows.begin(), rows.end(), std::back_inserter(contents.rows));
}

void readOldFormat(const QByteArray &bytes, RowJournal::Contents &contents)
{
    contents.generation = numberAt<quint32>(bytes, 4);
    qsizetype at = OldHeaderBytes;
    while (bytes.size() - at >= OldBlockHeaderBytes) {
        const qsizetype length = numberAt<quint32>(bytes, at);
        if (length > bytes.size() - at - OldBlockHeaderBytes)
            break;
        const QByteArrayView payload(bytes.constData() + at + OldBlockHeaderBytes, length);
        std::optional<std::vector<QByteArray>> rows;
        if (qChecksum(payload) == numberAt<quint16>(bytes, at + 4))
            rows = payloadRows(payload);
        if (!rows) {
            // Without sync words nothing after a damaged block can be found again.
            contents.skippedBlocks = 1;
            break;
        }
        take(contents, std::move(*rows), contents.generation);
        at += OldBlockHeaderBytes + length;
    }
    contents.validBytes = at;
}

void readBlocks(const QByteArray &bytes, qsizetype from, RowJournal::Contents &contents)
{
    const QByteArrayView sync(Sync, sizeof Sync);
    qsizetype at = from;
    contents.validBytes = from;
    while (at < bytes.size()) {
        const qsizetype left = bytes.size() - at;
        if (left >= BlockHeaderBytes && QByteArrayView(bytes).sliced(at, 4) == sync) {
            const quint32 generation = numberAt<quint32>(bytes, at + 4);
            const qsizetype length = numberAt<quint32>(bytes, at + 8);
            if (length <= left - BlockHeaderBytes) {
                const quint16 crc = qChecksum(QByteArrayView(bytes.constData() + at + 4, 8))
                    ^ qChecksum(QByteArrayView(bytes.constData() + at + BlockHeaderBytes, length));
                std::optional<std::vector<QByteArray>> rows;
                if (crc == numberAt<quint16>(bytes, at + 12))
                    rows = payloadRows(QByteArrayView(bytes.constData() + at + BlockHeaderBytes, length));
                if (rows) {
                    take(contents, std::move(*rows), generation);
                    at += BlockHeaderBytes + length;
                    contents.validBytes = at;
                    continue;
                }
            }
        }
        const qsizetype next = bytes.indexOf(sync, at + 1);
        if (next < 0) {
            // The end: a block cut short by a killed process is torn, not damaged.
            const QByteArrayView rest = QByteArrayView(bytes).sliced(at);
            const bool torn = left < BlockHeaderBytes
                ? sync.startsWith(rest.first(qMin<qsizetype>(left, 4)))
                : rest.startsWith(sync) && qsizetype(numberAt<quint32>(rest, 8)) > left - BlockHeaderBytes;
            if (!torn)
                ++contents.skippedBlocks;
            return;
        }
        ++contents.skippedBlocks;
        at = next;
    }
}

} // namespace

QByteArray RowJournal::pack(const QStringList &values)
{
    // Encoded in place, each text after room for its length: no buffer of its own per text.
    qsizetype space = 0;
    for (const QString &value : values)
        space += 2 + value.size() * 3;
    QByteArray packed(space, Qt::Uninitialized);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char *at = packed.data();
    for (const QString &value : values) {
        char *const text = at + 2;
        qsizetype length = 0;
        if (std::none_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSurrogate(); })) {
            length = encoder.appendToBuffer(text, value) - text;
        } else {
            // A lone surrogate becomes '?' as the rows journaled so far have it (the encoder would put in
            // U+FFFD).
            const QByteArray utf8 = value.toUtf8();
            length = utf8.size();
            std::copy(utf8.cbegin(), utf8.cend(), text);
        }
        length = std::min<qsizetype>(length, 0xFFFF);
        qToBigEndian(quint16(length), at);
        at = text + length;
    }
    packed.truncate(at - packed.constData());
    packed.squeeze();
    return packed;
}

QVarLengthArray<QByteArrayView, 48> RowJournal::fields(QByteArrayView packed)
{
    QVarLengthArray<QByteArrayView, 48> texts;
    for (qsizetype at = 0; at + 2 <= packed.size();) {
        const qsizetype length = qMin<qsizetype>(numberAt<quint16>(packed, at), packed.size() - at - 2);
        texts.append(packed.sliced(at + 2, length));
        at += 2 + length;
    }
    return texts;
}

QStringList RowJournal::unpack(QByteArrayView packed)
{
    QStringList values;
    for (QByteArrayView text : fields(packed))
        values.append(QString::fromUtf8(text));
    return values;
}

std::optional<RowJournal::Contents> RowJournal::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    Contents contents;
    if (bytes.size() >= OldHeaderBytes && bytes.startsWith(QByteArrayView(OldMagic, sizeof OldMagic))) {
        readOldFormat(bytes, contents);
        contents.firstFormat = true;
        return contents;
    }
    const bool headerWhole = bytes.size() >= HeaderBytes
        && bytes.startsWith(QByteArrayView(Magic, sizeof Magic))
        && qChecksum(QByteArrayView(bytes.constData() + 4, 4)) == numberAt<quint16>(bytes, 8);
    if (headerWhole) {
        contents.generation = numberAt<quint32>(bytes, 4);
    } else {
        // Whatever blocks the damaged file still holds are found by their sync words.
        contents.headerDamaged = true;
        contents.generation = UnknownGeneration;
    }
    readBlocks(bytes, headerWhole ? HeaderBytes : 0, contents);
    return contents;
}

QString RowJournal::setAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + u'-' + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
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
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    // Rows and the places they come from are nobody else's business.
    FileSystem::restrictToOwner(m_file.fileName());
    QByteArray header(Magic, sizeof Magic);
    appendNumber(header, generation);
    appendNumber(header, qChecksum(QByteArrayView(header).sliced(4)));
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
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.resize(contents.validBytes)
        || !m_file.seek(contents.validBytes)) {
        m_file.close();
        return false;
    }
    FileSystem::restrictToOwner(m_file.fileName());
    return true;
}

bool RowJournal::append(quint32 generation, std::span<const QByteArray> rows)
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
    block.append(Sync, sizeof Sync);
    appendNumber(block, generation);
    appendNumber(block, quint32(payload.size()));
    appendNumber(block, quint16(qChecksum(QByteArrayView(block).sliced(4, 8)) ^ qChecksum(payload)));
    block.append(payload);
    const qint64 before = m_file.pos();
    if (m_file.write(block) != block.size()) {
        // A full disk: the part written is cut off again, so that what the file held stays whole and the
        // same rows can be tried again later. Only a file that cannot even be cut is given up.
        if (!m_file.resize(before) || !m_file.seek(before))
            m_file.close();
        return false;
    }
    return true;
}

bool RowJournal::stillAtPath() const
{
    if (!m_file.isOpen())
        return false;
    // A file at the path is ours when it is as long as what we wrote (nobody else writes it, and each write
    // ends at the end). One look at the path: this runs before every write.
    const QFileInfo info(m_file.fileName());
    const qint64 size = info.size();
    return size == m_file.pos() && (size > 0 || info.exists());
}
