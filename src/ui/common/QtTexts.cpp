/*
 * Installs or removes Qt's own translations as the program's language changes. The catalogues load
 * when Chinese is first wanted, stay in the members and are reused when Chinese comes back.
 */
#include "ui/common/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

// Beside the program first (the Windows package carries its own), then where Qt was installed.
bool loadCatalogue(QTranslator &translator, const QString &name)
{
    const QString locale = QStringLiteral("_zh_CN");
    for (const QString &dir : { QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath) }) {
        if (translator.load(name + locale, dir))
            return true;
    }
    return false;
}

} // namespace

QtTexts::~QtTexts()
{
    // Takes the translators out of the application before the members holding them are destroyed.
    apply(false);
}

bool QtTexts::apply(bool chinese)
{
    if (chinese == m_installed)
        return true;
    if (!chinese) {
        QCoreApplication::removeTranslator(&m_base);
        QCoreApplication::removeTranslator(&m_serialPort);
        m_installed = false;
        return true;
    }
    // Only the qtbase catalogue is required: without it nothing is installed and m_installed stays
    // false. A missing qtserialport catalogue is tolerated.
    if (m_base.isEmpty() && !loadCatalogue(m_base, QStringLiteral("qtbase")))
        return false;
    if (m_serialPort.isEmpty())
        loadCatalogue(m_serialPort, QStringLiteral("qtserialport"));
    QCoreApplication::installTranslator(&m_base);
    if (!m_serialPort.isEmpty())
        QCoreApplication::installTranslator(&m_serialPort);
    m_installed = true;
    return true;
}
