/*
 * Reads the texts of one GBK language file, whose path joins directory, name and ".INI"; changing
 * the name rereads at once, so text() then answers from the new file.
 */
#include "base/Language.h"

Language::Language(const QString &directory, const QString &name)
    : m_directory(directory.isEmpty() || directory.endsWith(u'/') ? directory : directory + u'/')
    , m_name(name)
{
    reload();
}

void Language::setName(const QString &name)
{
    m_name = name;
    reload();
}

void Language::reload()
{
    m_file = IniFile(filePath(), IniFile::Encoding::Gbk);
}

QString Language::filePath() const
{
    return m_directory + m_name + QStringLiteral(".INI");
}

QString Language::text(const QString &section, const QString &key) const
{
    return m_file.readString(section, key);
}
