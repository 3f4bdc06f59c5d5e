/*
 * Looks up a section's two limits; only the path is kept, and range opens the file on each call.
 */
#include "params/ParameterLimits.h"

#include "base/IniFile.h"

ParameterLimits::ParameterLimits(const QString &path)
    : m_path(path)
{
}

ParameterLimits::Range ParameterLimits::range(const QString &section) const
{
    const IniFile file(m_path);
    return { file.readInteger(section, QStringLiteral("min"), 0),
             file.readInteger(section, QStringLiteral("max"), 0) };
}
