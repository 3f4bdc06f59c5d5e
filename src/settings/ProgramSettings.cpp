/*
 * Carries the program's settings between the settings file and a ProgramSettings value. load
 * starts from a default-constructed value and passes its fields as fallbacks, so the defaults
 * stand only in the struct; save writes the values back under the same keys. Extra ports, last
 * page, folders and hidden columns are written only when the value holds them, so loading and
 * saving a file without these keys does not add them.
 */
#include "settings/ProgramSettings.h"

#include "base/IniFile.h"
#include "link/PortAddress.h"

namespace {

constexpr QLatin1String Config("CONFIG");
constexpr QLatin1String Monitor("MONITOR");
constexpr QLatin1String Folders("FOLDERS");
constexpr QLatin1String Overview("OVERVIEW");
// The file dialogs whose last folder is kept.
constexpr QLatin1String FolderUses[]
    = { QLatin1String("Export"), QLatin1String("Profile"), QLatin1String("Pdf") };

// Parts for which PortAddress::canonical gives an empty string are dropped; the others keep their
// order, and duplicates stay.
QStringList splitPorts(const QString &text)
{
    QStringList ports;
    for (const QString &part : text.split(u',')) {
        const QString port = PortAddress::canonical(part);
        if (!port.isEmpty())
            ports.append(port);
    }
    return ports;
}

} // namespace

ProgramSettings ProgramSettings::load(const IniFile &ini)
{
    ProgramSettings s;
    // The key spellings are the file's format: load and save must use the same ones, and a changed
    // key leaves the value in existing files unread.
    s.languageName = ini.readString(Config, QStringLiteral("VERISON"), s.languageName);
    s.readMode = ini.readString(Config, QStringLiteral("DATAREADSET"), s.readMode);
    // A reference into s, so the readings and the range check below land in the result directly.
    // All four are read before the check, because it measures the read and write time-outs against
    // the cycle. A cycle of 1000 with a query time-out of 1800 ends as 2000 and 1800: the cycle
    // falls back first, and 1800 fits within it.
    TimingSettings &t = s.timing;
    t.pollCycle = ini.readInteger(Config, QStringLiteral("State_Query_Cycle"), t.pollCycle);
    t.initTimeout = ini.readInteger(Config, QStringLiteral("InitializationTimeout"), t.initTimeout);
    t.stateQueryTimeout = ini.readInteger(Config, QStringLiteral("StateQueryTimeout"), t.stateQueryTimeout);
    t.setParametersTimeout
        = ini.readInteger(Config, QStringLiteral("SetParametersTimeout"), t.setParametersTimeout);
    // A hand-edited file must not poll flat out or give up on every reply: what the page would refuse,
    // the file cannot set either.
    t = t.withinRanges();
    s.cellReference = ini.readInteger(Config, QStringLiteral("CELLJZ"), s.cellReference);
    s.cellTolerance = ini.readInteger(Config, QStringLiteral("CELLPC"), s.cellTolerance);
    s.tempReference = ini.readInteger(Config, QStringLiteral("TEMPJZ"), s.tempReference);
    s.tempTolerance = ini.readInteger(Config, QStringLiteral("TEMPPC"), s.tempTolerance);
    s.referenceCheck = ini.readBool(Config, QStringLiteral("ISJZ"), s.referenceCheck);
    s.searchAtStart = ini.readBool(Config, QStringLiteral("ISBOOT"), s.searchAtStart);

    s.port = ini.readString(Monitor, QStringLiteral("COM"), s.port);
    s.baudRate = ini.readString(Monitor, QStringLiteral("BAUTE"), s.baudRate);
    s.packId = ini.readString(Monitor, QStringLiteral("PACKID"), s.packId);
    // Presence is kept apart from content, so a key that is there but holds no ports is still
    // written back.
    s.extraPortsPresent = ini.hasKey(Monitor, QStringLiteral("ExtraPorts"));
    s.extraPorts = splitPorts(ini.readString(Monitor, QStringLiteral("ExtraPorts")));
    s.lastPage = ini.readInteger(Monitor, QStringLiteral("Page"), s.lastPage);
    // Only the uses listed in FolderUses are read, while save writes whatever lastFolders holds. A
    // new kind of dialog must be added to that list, or its folder is saved but not loaded again.
    for (QLatin1String use : FolderUses) {
        if (const QString folder = ini.readString(Folders, use); !folder.isEmpty())
            s.lastFolders[use] = folder;
    }
    // A missing key leaves the optional unset, which means the page's own choice; a key with an
    // empty value gives an empty list, which means no column is hidden.
    if (ini.hasKey(Overview, QStringLiteral("HiddenColumns"))) {
        QList<int> hidden;
        // Parts that are not whole numbers or are negative are skipped: "3, x,-1,5" gives 3 and 5.
        for (const QString &part : ini.readString(Overview, QStringLiteral("HiddenColumns")).split(u',')) {
            bool ok = false;
            const int column = part.trimmed().toInt(&ok);
            if (ok && column >= 0)
                hidden << column;
        }
        s.overviewHiddenColumns = hidden;
    }
    return s;
}

void ProgramSettings::save(IniFile &ini) const
{
    ini.writeString(Config, QStringLiteral("VERISON"), languageName);
    ini.writeString(Config, QStringLiteral("DATAREADSET"), readMode);
    ini.writeInteger(Config, QStringLiteral("State_Query_Cycle"), timing.pollCycle);
    ini.writeInteger(Config, QStringLiteral("InitializationTimeout"), timing.initTimeout);
    ini.writeInteger(Config, QStringLiteral("StateQueryTimeout"), timing.stateQueryTimeout);
    ini.writeInteger(Config, QStringLiteral("SetParametersTimeout"), timing.setParametersTimeout);
    ini.writeInteger(Config, QStringLiteral("CELLJZ"), cellReference);
    ini.writeInteger(Config, QStringLiteral("CELLPC"), cellTolerance);
    ini.writeInteger(Config, QStringLiteral("TEMPJZ"), tempReference);
    ini.writeInteger(Config, QStringLiteral("TEMPPC"), tempTolerance);
    ini.writeBool(Config, QStringLiteral("ISJZ"), referenceCheck);
    ini.writeBool(Config, QStringLiteral("ISBOOT"), searchAtStart);

    ini.writeString(Monitor, QStringLiteral("COM"), port);
    ini.writeString(Monitor, QStringLiteral("BAUTE"), baudRate);
    ini.writeString(Monitor, QStringLiteral("PACKID"), packId);
    // The flag decides, not the list: ports added while extraPortsPresent is false are not saved.
    if (extraPortsPresent)
        ini.writeString(Monitor, QStringLiteral("ExtraPorts"), extraPorts.join(u','));
    // With no page to keep, nothing is written, and a Page entry already in the file stays.
    if (lastPage >= 0)
        ini.writeInteger(Monitor, QStringLiteral("Page"), lastPage);
    for (const auto &[use, folder] : lastFolders)
        ini.writeString(Folders, use, folder);
    // An empty list is written as an empty value rather than skipped, which keeps "nothing hidden"
    // apart from "no choice kept".
    if (overviewHiddenColumns) {
        QStringList hidden;
        for (int column : *overviewHiddenColumns)
            hidden << QString::number(column);
        ini.writeString(Overview, QStringLiteral("HiddenColumns"), hidden.join(u','));
    }
}
