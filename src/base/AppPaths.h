#pragma once

#include <QString>

// Every file of the program is named relative to the executable's own folder and name.
namespace AppPaths {

// The executable's folder with a trailing '/'.
QString programDir();
// programDir() followed by the executable's name without its extension.
QString programBase();
// The settings file: programBase() + ".INI", so a renamed executable keeps its own settings.
QString programIni();

// The same rules for any executable path, so they can be checked without renaming anything.
QString dirOf(const QString &filePath);
// The extension is the text from the last '.' of the file name on; a name without '.' has none.
QString baseOf(const QString &filePath);

} // namespace AppPaths
