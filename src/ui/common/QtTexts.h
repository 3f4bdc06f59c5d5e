#pragma once

#include <QString>
#include <QTranslator>

// Qt's own texts (file dialogs, the buttons of message boxes, the context menus of edits) in the
// program's language: Qt's Chinese catalogues while the program speaks Chinese, Qt's English otherwise.
class QtTexts
{
public:
    QtTexts() = default;
    ~QtTexts();
    QtTexts(const QtTexts &) = delete;
    QtTexts &operator=(const QtTexts &) = delete;

    // Installs or removes the Chinese catalogues; returns false when Chinese is wanted and none was found.
    bool apply(bool chinese);
    bool installed() const { return m_installed; }

private:
    QTranslator m_base;
    QTranslator m_serialPort;
    bool m_installed = false;
};
