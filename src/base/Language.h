#pragma once

#include "base/IniFile.h"
#include "base/MessagePair.h"

#include <QString>

// The interface language: its name ("China" or "English") and the language file named after it.
class Language
{
public:
    // directory: where the language files lie (the program's folder), with or without trailing '/'.
    explicit Language(const QString &directory, const QString &name = QStringLiteral("China"));

    QString name() const { return m_name; }
    // Loads the file of the new language at once.
    void setName(const QString &name);
    void reload();
    QString filePath() const;

    // Exactly "China"; any other name, "china" included, means English.
    bool isChinese() const { return m_name == u"China"; }

    // One entry of the language file; empty when the file, the section or the key is missing.
    QString text(const QString &section, const QString &key) const;
    QString pick(const MessagePair &pair) const { return isChinese() ? pair.zh : pair.en; }

private:
    QString m_directory;
    QString m_name;
    IniFile m_file;
};
