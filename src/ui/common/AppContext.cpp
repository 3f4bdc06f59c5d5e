/*
 * Gives the user interface one object through which to reach the engine, the language and the
 * settings, held by reference, so all three must outlive it. The window is set later and may still
 * be null. Settings reach the engine only when syncEngine() is called.
 */
#include "ui/common/AppContext.h"

#include "base/AppPaths.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "link/SerialLink.h"
#include "settings/ProgramSettings.h"
#include "ui/common/LanguageApplier.h"

#include <QApplication>
#include <QFileInfo>

AppContext::AppContext(EngineThread &engine, Language &language, ProgramSettings &settings, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_language(language)
    , m_settings(settings)
{
}

void AppContext::applyLanguage()
{
    // Qt's own texts switch even before there is a window. The leading :: below is needed, as the
    // plain name would find this method.
    m_qtTexts.apply(m_language.isChinese());
    if (m_window)
        ::applyLanguage(m_window, m_language);
}

QString AppContext::lastFolder(const QString &use) const
{
    // A remembered folder that has since been removed falls back to the program's; find() adds no
    // entry for an unknown use.
    const auto found = m_settings.lastFolders.find(use);
    if (found != m_settings.lastFolders.end() && QFileInfo(found->second).isDir())
        return found->second;
    return m_programDir;
}

void AppContext::rememberFolder(const QString &use, const QString &chosenFile)
{
    // An empty name, as from a cancelled file dialog, keeps the old folder; "/data/a.txt" stores
    // "/data".
    if (!chosenFile.isEmpty())
        m_settings.lastFolders[use] = QFileInfo(chosenFile).absolutePath();
}

QString AppContext::programIni() const
{
    const QString base = AppPaths::baseOf(QCoreApplication::applicationFilePath());
    // No separator is added, so m_programDir must end with one.
    return m_programDir + base.section(QLatin1Char('/'), -1) + QStringLiteral(".INI");
}

void AppContext::log(const QString &text, LogColor color)
{
    Q_EMIT logLine(text, color);
}

QString AppContext::pick(const MessagePair &pair) const
{
    return m_language.pick(pair);
}

void AppContext::setWindow(QWidget *window)
{
    m_window = window;
    m_dialogs.setWindow(window);
}

void AppContext::syncEngine()
{
    // The capture takes the values at the time of the call, so the posted function does not read
    // m_settings itself; a later change needs another call.
    m_engine.post([baud = SerialLink::baudFromText(m_settings.baudRate), port = m_settings.port.trimmed(),
                   pack = m_settings.packId.trimmed(), timing = m_settings.timing,
                   language = m_language.name(), detailed = m_settings.readMode != u"3"](Engine &engine) {
        engine.setLanguageName(language);
        engine.setDetailedRecords(detailed);
        engine.setBaudRate(baud);
        engine.setDisplayed(port, pack);
        engine.setTiming(timing);
    });
}

void AppContext::setClosing()
{
    // Set before the signal, so directly connected slots already see it.
    m_closing = true;
    Q_EMIT closingSet();
}
