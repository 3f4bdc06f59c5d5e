#pragma once

#include "settings/TimingSettings.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class IniFile;

// Everything the program keeps in the sections CONFIG and MONITOR of its settings file,
// apart from the operation password, which is read and written where it is used.
struct ProgramSettings
{
    QString languageName = QStringLiteral("China"); // VERISON
    QString readMode = QStringLiteral("3"); // DATAREADSET: "3" standard, "4" detailed
    TimingSettings timing;
    int cellReference = 3200; // CELLJZ, mV
    int cellTolerance = 10; // CELLPC, mV
    int tempReference = 17; // TEMPJZ, degrees C
    int tempTolerance = 1; // TEMPPC, degrees C
    bool referenceCheck = false; // ISJZ
    bool searchAtStart = false; // ISBOOT

    QString port = QStringLiteral("COM1"); // MONITOR COM
    QString baudRate = QStringLiteral("9600"); // MONITOR BAUTE
    QString packId = QStringLiteral("1"); // MONITOR PACKID
    // Ports the system does not list (virtual ones, pseudo-terminals). Written back only
    // when the file had the key, so a plain installation's file stays as it was.
    QStringList extraPorts;
    bool extraPortsPresent = false;
    // Where the technician was: the page shown at the last close (MONITOR Page, -1: none) and the folder
    // each kind of file dialog ("Export", "Profile", "Pdf") last went to (FOLDERS).
    int lastPage = -1;
    std::map<QString, QString> lastFolders;
    // The overview's columns the technician hid (OVERVIEW HiddenColumns); none kept: the page's own choice.
    std::optional<QList<int>> overviewHiddenColumns;

    // Missing keys, numbers that are not whole numbers and timings outside the ranges of the settings page
    // give the defaults above.
    static ProgramSettings load(const IniFile &ini);
    // Writes every key in its fixed order; other keys of the file (the password) stay as they are.
    void save(IniFile &ini) const;

    friend bool operator==(const ProgramSettings &, const ProgramSettings &) = default;
};
