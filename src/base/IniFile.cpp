/*
 * Holds an INI file as a list of lines, each with its raw text beside the parsed name and value,
 * and an index from folded section and key to line number. Loading decodes the bytes, splits them,
 * parses each line and builds the index; lookups go through findKey(), and content() joins the raw
 * texts again. A write therefore has to change raw text and value together, and one that adds
 * lines has to rebuild the index, since line numbers move. Changes stay in memory until save()
 * passes them to AtomicFile.
 */
#include "base/IniFile.h"

#include "base/AtomicFile.h"
#include "base/GbkCodec.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>

namespace {

constexpr char Utf8Bom[] = "\xEF\xBB\xBF"; // three bytes

bool isQuoted(const QString &value)
{
    return value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
}

} // namespace

IniFile::IniFile(const QString &path, Encoding encoding)
    : m_path(path)
    , m_encoding(encoding)
{
    reload();
}

void IniFile::reload()
{
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file acts as an empty one, so reads give their defaults and a
        // later write starts from nothing.
        setContent({});
        m_exists = false;
        return;
    }
    setContent(file.readAll());
    m_exists = true;
}

void IniFile::setContent(const QByteArray &bytes)
{
    // The mark overrules the chosen encoding and is remembered, so content() can put it back.
    m_utf8Bom = bytes.startsWith(Utf8Bom);
    m_latin1 = false;
    const QByteArray body = m_utf8Bom ? bytes.mid(3) : bytes;

    QString text;
    if (m_utf8Bom) {
        text = QString::fromUtf8(body);
    } else if (m_encoding == Encoding::Gbk) {
        text = GbkCodec::decode(body);
    } else {
        // Stateless makes a character cut off at the end of the data an error instead of waiting
        // for more bytes. Latin-1 has a character for every byte, so the fallback cannot fail.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(body);
        if (utf8.hasError()) {
            m_latin1 = true;
            text = QString::fromLatin1(body);
        }
    }

    // One style serves the whole file: a single CRLF makes content() write CRLF throughout.
    m_lineBreak = text.contains(u"\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // "a\nb\n" splits into "a", "b" and an empty rest, which is removed below and restored by
    // content() through this flag. Empty text counts as ended, so a new file gets a final line
    // break.
    m_finalBreak = text.isEmpty() || text.endsWith(u'\n');
    m_lines.clear();
    if (!text.isEmpty()) {
        QStringList rawLines = text.split(u'\n');
        if (m_finalBreak)
            rawLines.removeLast();
        m_lines.reserve(rawLines.size());
        for (QString &raw : rawLines) {
            if (raw.endsWith(u'\r'))
                raw.chop(1);
            m_lines.append(parseLine(raw));
        }
    }
    rebuildIndex();
}

QByteArray IniFile::content() const
{
    QString text;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        text += m_lines.at(i).raw;
        if (i + 1 < m_lines.size() || m_finalBreak)
            text += m_lineBreak;
    }
    if (m_utf8Bom)
        return QByteArray(Utf8Bom) + text.toUtf8();
    if (m_latin1)
        return text.toLatin1();
    if (m_encoding == Encoding::Gbk)
        return GbkCodec::encode(text);
    return text.toUtf8();
}

// Whatever is neither a header nor a key stays Kind::Other with its raw text alone, which is how
// it survives saving. The first '=' divides the line, so "A=b=c" has the value "b=c".
IniFile::Line IniFile::parseLine(const QString &raw)
{
    Line line;
    line.raw = raw;
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return line;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimmed.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0)
        return line;
    const QString key = trimmed.left(eq).trimmed();
    if (key.isEmpty())
        return line;
    line.kind = Line::Kind::Key;
    line.name = key;
    line.value = trimmed.mid(eq + 1).trimmed();
    if (isQuoted(line.value))
        line.value = line.value.mid(1, line.value.size() - 2);
    return line;
}

// Adds quotes only where parseLine() would otherwise lose something: outer blanks, or quotes that
// belong to the value. A value "a" including its quotes is written as ""a"", and reading removes
// just the outer pair.
QString IniFile::quoted(const QString &value)
{
    // A line break inside a value would split the line and corrupt the file.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    if (clean != clean.trimmed() || isQuoted(clean))
        return u'"' + clean + u'"';
    return clean;
}

void IniFile::rebuildIndex()
{
    m_sectionNames.clear();
    m_sectionDisplay.clear();
    m_index.clear();
    m_sectionEnd.clear();
    int current = -1;
    // True while walking the first block of a section. With the lines [A], x=1, [B], [a], y=2,
    // numbered from 0, y is indexed under the same section as x, but the section's end stays at 1,
    // so a new key goes in before [B].
    bool firstBlock = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        line.section = -1;
        if (line.kind == Line::Kind::Section) {
            const QString folded = fold(line.name);
            current = int(m_sectionNames.indexOf(folded));
            firstBlock = current < 0;
            if (firstBlock) {
                current = int(m_sectionNames.size());
                m_sectionNames.append(folded);
                m_sectionDisplay.append(line.name);
                m_index.insert(folded, {});
                // Starting at the header lets a section without keys take its first one right
                // below it.
                m_sectionEnd.insert(folded, int(i));
            }
            // Keys above the first header keep section -1 and are not indexed, so no lookup finds
            // them.
            line.section = current;
        } else if (line.kind == Line::Kind::Key && current >= 0) {
            line.section = current;
            const QString &section = m_sectionNames.at(current);
            auto &keys = m_index[section];
            const QString key = fold(line.name);
            if (!keys.contains(key))
                keys.insert(key, int(i));
            if (firstBlock)
                m_sectionEnd[section] = int(i);
        }
    }
}

// The pointer leads into m_lines and is good only until the next write or reload.
const IniFile::Line *IniFile::findKey(const QString &section, const QString &key) const
{
    const auto sectionIt = m_index.constFind(fold(section));
    if (sectionIt == m_index.constEnd())
        return nullptr;
    const auto keyIt = sectionIt->constFind(fold(key));
    if (keyIt == sectionIt->constEnd())
        return nullptr;
    return &m_lines.at(*keyIt);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Line *line = findKey(section, key);
    // A key that is present but empty gives the empty text, not the default.
    return line ? line->value : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Line *line = findKey(section, key);
    if (!line)
        return defaultValue;
    bool ok = false;
    // A number beyond the range of int also fails here and gives the default.
    const int value = line->value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findKey(section, key) != nullptr;
}

// An existing key is changed in its line, a new key goes to the end of its section's first block,
// and a new section is appended with its key at the end of the file.
void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString foldedSection = fold(section);
    const auto sectionIt = m_index.constFind(foldedSection);
    if (sectionIt != m_index.constEnd()) {
        const auto keyIt = sectionIt->constFind(fold(key));
        if (keyIt != sectionIt->constEnd()) {
            Line &line = m_lines[*keyIt];
            // Keep the key's spelling and the spacing around '=' as they were.
            const qsizetype eq = line.raw.indexOf(u'=');
            // Setting "Port =  5" to 7 gives "Port =  7". No line moves, so the index stays valid
            // and the early return skips the rebuild.
            qsizetype valueStart = eq + 1;
            while (valueStart < line.raw.size() && line.raw.at(valueStart).isSpace())
                ++valueStart;
            line.raw = line.raw.left(valueStart) + quoted(value);
            line.value = value;
            return;
        }
        Line line = parseLine(key.trimmed() + u'=' + quoted(value));
        line.value = value;
        // The insertion point follows the last key, so blank lines and comments after it end up
        // below the new key.
        m_lines.insert(m_sectionEnd.value(foldedSection) + 1, line);
        rebuildIndex();
        return;
    }
    m_lines.append(parseLine(u'[' + section.trimmed() + u']'));
    Line line = parseLine(key.trimmed() + u'=' + quoted(value));
    line.value = value;
    m_lines.append(line);
    rebuildIndex();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save(QString *error)
{
    if (!AtomicFile::write(m_path, content(), error))
        return false;
    m_exists = true;
    // A file that holds a password or its hash is its owner's alone (later saves keep the mode).
    const QStringList names = sections();
    // Any section with a non-empty Password counts. The restriction follows the write because it
    // applies to the file now in place.
    if (std::any_of(names.cbegin(), names.cend(), [this](const QString &section) {
            return !readString(section, QStringLiteral("Password")).isEmpty();
        }))
        FileSystem::restrictToOwner(m_path);
    return true;
}

QStringList IniFile::sections() const
{
    return m_sectionDisplay;
}

QStringList IniFile::keys(const QString &section) const
{
    const int sectionIndex = int(m_sectionNames.indexOf(fold(section)));
    QStringList result;
    if (sectionIndex < 0)
        return result;
    const auto &index = m_index.value(m_sectionNames.at(sectionIndex));
    // Walks the lines because the hash has no order. Comparing with the indexed line drops
    // repeats: of "a=1" and "A=2" only "a" is listed.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Line::Kind::Key && line.section == sectionIndex && index.value(fold(line.name)) == i)
            result.append(line.name);
    }
    return result;
}
