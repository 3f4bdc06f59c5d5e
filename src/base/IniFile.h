#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A Windows-style INI file: read by section, key and default; write a key in place.
// Every line of the file is kept, so saving changes only the values written (and adds what is new);
// comments, key order, unknown keys and lines that are not INI at all survive untouched.
// Section and key names compare without regard to case; of repeated keys the first one counts.
// A value enclosed in double quotes is read without them, which keeps its surrounding blanks.
class IniFile
{
public:
    enum class Encoding {
        Utf8OrLatin1, // UTF-8 when the bytes are valid UTF-8, else Latin-1
        Gbk, // GBK, unless the file starts with a UTF-8 byte order mark
    };

    IniFile() = default;
    explicit IniFile(const QString &path, Encoding encoding = Encoding::Utf8OrLatin1);

    QString path() const { return m_path; }
    // True when the file was found and read at construction (or by the last reload or save).
    bool exists() const { return m_exists; }
    void reload();

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // A value that is not a whole decimal number reads as the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // Any non-zero integer is true.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Replaces the file atomically. On failure the file on disk is unchanged.
    bool save(QString *error = nullptr);

    // Names as first written in the file, in file order.
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    void setContent(const QByteArray &bytes);
    QByteArray content() const;

private:
    struct Line
    {
        enum class Kind { Other, Section, Key };
        QString raw;
        Kind kind = Kind::Other;
        QString name; // section name, or key name
        QString value; // key value, quotes removed
        int section = -1; // index into m_sectionNames of the section a key belongs to
    };

    static Line parseLine(const QString &raw);
    static QString fold(const QString &name) { return name.toCaseFolded(); }
    static QString quoted(const QString &value);
    void rebuildIndex();
    const Line *findKey(const QString &section, const QString &key) const;

    QString m_path;
    Encoding m_encoding = Encoding::Utf8OrLatin1;
    bool m_exists = false;
    bool m_utf8Bom = false;
    bool m_latin1 = false;
    QString m_lineBreak = QStringLiteral("\n");
    bool m_finalBreak = true;
    QList<Line> m_lines;
    QStringList m_sectionNames; // folded, first occurrence order
    QStringList m_sectionDisplay;
    QHash<QString, QHash<QString, int>> m_index; // folded section -> folded key -> line
    QHash<QString, int> m_sectionEnd; // folded section -> last header or key line of its first block
};
