/*
 * Keeps the section and key names as constant tables and hands them out as spans, so callers walk
 * them in order without knowing a length. Each key array is wrapped in a Section with its
 * section's name, and the sections form two lists: Captions for texts set on controls, States for
 * texts fetched by code. The tables have static storage, so the spans stay valid for the whole run
 * and nothing is copied or freed.
 */
#include "base/LanguageKeys.h"

namespace {

// cxTabSheet4 stands third here, while the other caption tables begin with their cxTabSheet key,
// so its position does not identify it.
constexpr const char *Main[] = {
    "BtnSearDevice", "BtnSearDeviceHint",
    "cxTabSheet4",   "MM1Group",
    "MM1LabelModel", "MM1LabelVer",
    "MM1LabelISDN",  "MM1LabelState",
    "MM2Group",      "MM2LabelStatus",
    "MM2ZDY",        "MM2JRM",
    "MM2ZDL",        "MM2YL",
    "MM2SYYL",       "MM2DCCOUNT",
    "MM2MAXDL",      "MM3Group",
    "Cell01",        "Cell02",
    "Cell03",        "Cell04",
    "Cell05",        "Cell06",
    "Cell07",        "Cell08",
    "Cell09",        "Cell10",
    "Cell11",        "Cell12",
    "Cell13",        "Cell14",
    "Cell15",        "Cell16",
    "CellMax",       "CellMin",
    "CellDif",       "MM4Group",
    "PCBLabel",      "AVGLabel",
    "MAXLabel",      "MINLabel",
    "DIFLabel",      "MM4Label01",
    "MM4Label02",    "MM4Label03",
    "MM4Label04",    "AlarmGroup",
    "MASP1",         "MASP2",
    "MASP3",         "MASP4",
    "MASP5",         "MASP6",
    "MASP7",         "MASP8",
    "MASP9",         "MASP10",
    "MASP11",        "MASP12",
    "MASP13",        "MASP14",
    "ProtectGroup",  "MPSP1",
    "MPSP2",         "MPSP3",
    "MPSP4",         "MPSP5",
    "MPSP6",         "MPSP7",
    "MPSP8",         "MPSP9",
    "MPSP10",        "MPSP11",
    "MPSP12",        "MPSP13",
    "MPSP14",        "ErrorGroup",
    "MESP1",         "MESP2",
    "MESP3",         "MESP4",
    "MM5Group",      "COMBOXL",
    "LabelBaudRate", "BalanceGroup",
    "BtnStart2",     "BtnStart1",
    "ADDCOM",        "ADDPORT",
    "DELADD",
};

// Numbered keys have gaps, here RC3 and RC4 without RC1 or RC2, so the names must be listed and
// cannot be made by counting.
constexpr const char *SoftSetup[] = {
    "cxTabSheet1",
    "SSSERCHGROUP",
    "SearchTimeLabel",
    "InitTimeoutLabel",
    "RC3",
    "RC4",
    "SearchTimeOutLabel",
    "setTimeoutLabel",
    "BtnPamaterSet",
    "SSPGROUP",
    "OLD1",
    "OLD2",
    "BtnPassWord",
    "SSVERCHANG",
    "DATAREADSET",
    "SSJJSET",
    "LABELCELLJZ",
    "LABELTEMPJZ",
    "LABELCELLPC",
    "LABELTEMPPC",
    "CCJZIS",
    "BOOTIS",
    "SSBootGroup",
    "BTNJZSET",
    "Btnboot",
};

constexpr const char *Communication[]
    = { "cxTabSheet5", "BtnMemoSave", "BtnMemoClear", "CBLogTime", "BtnLogPause", "CBLogErrors" };

// BtnExprot is the spelling of the key itself, as is BtnExprotBMS in BmsLog; tidying it here alone
// would break the match with the language file.
constexpr const char *History[] = {
    "cxTabSheet2", "CDate",    "BBDATE",    "BEDATE",      "CAddr",
    "Saddr",       "BtnQuery", "BtnExprot", "BtnHISPrint", "BtnHisClear",
};

// A suffix is part of the key: PL133 and PL133N, or PL112 and PL112A, are separate entries.
constexpr const char *BmsSetup[] = {
    "cxTabSheet3",  "PC1",      "PC2",        "PC3",         "PC4",         "PC5",
    "PC6",          "PC7",      "PC8",        "PC9",         "PC10",        "PC11",
    "PL108",        "PL109",    "PL110",      "PL113",       "PL114",       "PL115",
    "PL116",        "PL117",    "PL118",      "PL119",       "PL120",       "PL121",
    "PL122",        "PL123",    "PL124",      "PL141",       "PL142",       "PL143",
    "PL144",        "PL145",    "PL146",      "PL147",       "PL148",       "PL149",
    "PL150",        "PL151",    "PL152",      "PL127",       "PL128",       "PL129",
    "PL130",        "PL131",    "PL132",      "PL133",       "PL134",       "PL135",
    "PL136",        "PL137",    "PL138",      "PC00",        "PG12",        "PL187A",
    "PL187B",       "PC13",     "PL101",      "PL21",        "PL30",        "PG14",
    "C1020",        "C1021",    "C1022",      "C1023",       "C1024",       "PL103",
    "PC15",         "J1110",    "J1111",      "J1112",       "J1113",       "PL104",
    "PL105",        "PL106",    "PL107",      "PL112",       "PL112A",      "PC17",
    "PL153",        "PL154",    "PL155",      "PC18",        "PL133N",      "PL134N",
    "PL135N",       "PC19",     "PL130N",     "PL131N",      "PL132N",      "PC20",
    "PL128N",       "PL129N",   "PC21",       "PL136N",      "PL137N",      "BtnReadBack",
    "BtnCheck",     "BtnSetUP", "BtnProfile", "ProfileSave", "ProfileLoad", "ProfileCompare",
    "ProfileApply",
};

constexpr const char *BmsLog[] = {
    "cxTabSheet6",   "BBC1",          "BLA",          "ELA",          "BBC2",
    "LabelBBMSDate", "LabelEBMSDate", "BtnStartBMS2", "BtnStartBMS1", "BtnSearchBMS",
    "BtnExprotBMS",  "BtnPrintBMS",   "BtnClearBMS",
};

// The numbers are not padded, so sorting this list as text would put B42O10 before B42O2 and
// change the order of application.
constexpr const char *BmsControl[] = {
    "cxTabSheet7", "BCTIME", "BCLabelTime", "BCLableNow", "B153A",  "B153B",   "BCSN",       "BLabelSN",
    "BSLabelSN",   "B170A",  "B170B",       "BTN42D",     "SWCon",  "WarnCon", "ProtectCon", "S40O1",
    "S40O2",       "S40O3",  "S40O4",       "W41O1",      "W41O2",  "W41O3",   "W41O4",      "W41O5",
    "W41O6",       "W41O7",  "W41O8",       "W41O9",      "W41O10", "W41O11",  "W41O12",     "B42O1",
    "B42O2",       "B42O3",  "B42O4",       "B42O5",      "B42O6",  "B42O7",   "B42O8",      "B42O9",
    "B42O10",      "B42O11", "B42O12",
};

// These seven names occur again in Public1, so a state text is identified by section and key
// together, not by the key alone.
constexpr const char *Public[]
    = { "Status0", "Status1", "Status2", "Status3", "Status4", "Status5", "Status6" };

// The numbers jump from 20 to 24 and from 26 to 50, so an index is not a code: index 21 holds
// Status24. A lookup has to go by the key's name, and a code such as 22 has no entry here.
constexpr const char *Public1[] = {
    "Status0",  "Status1",  "Status2",  "Status3",  "Status4",  "Status5",  "Status6",
    "Status7",  "Status8",  "Status9",  "Status10", "Status11", "Status12", "Status13",
    "Status14", "Status15", "Status16", "Status17", "Status18", "Status19", "Status20",
    "Status24", "Status25", "Status26", "Status50", "Status51",
};

// The page after the seven; the OVC keys title the overview's columns.
constexpr const char *Overview[] = {
    "cxTabSheet8", "BtnResetStats", "BtnTrendHistory", "BtnTrendRecords", "OVC01", "OVC02", "OVC03",
    "OVC04",       "OVC05",         "OVC06",           "OVC07",           "OVC08", "OVC09", "OVC10",
    "OVC11",       "OVC12",         "OVC13",           "OVC14",           "OVC15", "OVC16", "OVC17",
    "OVC18",       "OVC19",         "OVC20",           "OVC21",           "OVC22", "OVC23", "OVC24",
};

// A key table is reached through its entry here. Each span takes its length from the array at
// compile time, so a new key needs no count adjusted, but a new table needs a line. The cxTabSheet
// numbers run 4, 1, 5, 2, 3, 6, 7, 8 down this list, so they cannot be derived from the position.
constexpr LanguageKeys::Section Captions[] = {
    { "MAIN", Main },
    { "SOFTSETUP", SoftSetup },
    { "Communication", Communication },
    { "History", History },
    { "BMSSETUP", BmsSetup },
    { "BMSLOG", BmsLog },
    { "BMSCONTROL", BmsControl },
    { "OVERVIEW", Overview },
};

// Kept apart from Captions so that a walk over the captions does not look for a control named
// Status0.
constexpr LanguageKeys::Section States[] = {
    { "PUBLIC", Public },
    { "PUBLIC1", Public1 },
};

} // namespace

namespace LanguageKeys {

// The span is a view of the constant table, so a caller may keep it; it must not be taken for a
// copy of its own.
std::span<const Section> captionSections()
{
    return Captions;
}

std::span<const Section> stateSections()
{
    return States;
}

} // namespace LanguageKeys
