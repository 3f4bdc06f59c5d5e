/*
 * Holds protection thresholds as the texts the parameter page shows, keyed by field name, and
 * moves them between a pack's read reply and a text file. Two tables give each field a section and
 * a key in the file; toText writes by them and parse finds the field again by the same pair, so
 * the two must change together. What is held is listed in the order of the register table,
 * whatever order it came in. Parsing is strict: the first fault ends it with a line number and a
 * message in both languages, and no partly filled profile is returned.
 */
#include "params/ThresholdProfile.h"

#include "base/AtomicFile.h"
#include "pack/DecimalScale.h"
#include "pack/PackFields.h"
#include "pack/ReplyDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RM = RegisterMap;

namespace {

// parse tells header lines from threshold lines by this name, so no group may use it as its
// section.
constexpr QLatin1String HeaderSection { "Profile" };
// Used for writing and for reading the time. The message parse gives for a bad time spells the
// format out, so it has to be changed along with this.
constexpr QLatin1String TimeFormat { "yyyy-MM-dd hh:mm:ss" };

// The files the program keeps beside itself; a profile saved over one of them would break the program.
constexpr QLatin1String ProgramFiles[] = {
    QLatin1String("Parameters.INI"), QLatin1String("cellvane.INI"), QLatin1String("COMLIST.INI"),
    QLatin1String("China.INI"),      QLatin1String("English.INI"),
};

// Ties a group of the parameter page to its section in the file.
struct GroupName
{
    QStringView group;
    QStringView section;
};

// The section names are part of the file format: renaming one makes parse refuse files saved
// before. They must stay distinct even when case is ignored. A group with covered fields needs an
// entry here; without one toText would write "[]", which parse rejects as an unknown section.
constexpr GroupName GroupSections[] = {
    { u"PC1", u"CellUndervoltage" },
    { u"PC2", u"PackUndervoltage" },
    { u"PC3", u"CellOvervoltage" },
    { u"PC4", u"PackOvervoltage" },
    { u"PC5", u"ChargeOvercurrent" },
    { u"PC6", u"DischargeOvercurrent" },
    { u"PC7", u"ChargeLowTemperature" },
    { u"PC8", u"ChargeHighTemperature" },
    { u"PC9", u"DischargeLowTemperature" },
    { u"PC10", u"DischargeHighTemperature" },
    { u"PC17", u"BoardHighTemperature" },
    { u"PC11", u"Balancing" },
    { u"PC18", u"AmbientHighTemperature" },
    { u"PC19", u"AmbientLowTemperature" },
    { u"PC20", u"Heater" },
};

// Ties a field to its key within its section. An entry in the table below is what lets a profile
// hold the field at all. A key alone does not name a field, as "Warning" stands for PE113, PE116
// and others, so within one group each key may occur once.
struct FieldKey
{
    QStringView field;
    QStringView key;
};

// Warning, protection and release rows keep those names in every group that has them.
constexpr FieldKey FieldKeys[] = {
    { u"PE113", u"Warning" },
    { u"PE114", u"Protection" },
    { u"PE115", u"Release" },
    { u"PE116", u"Warning" },
    { u"PE117", u"Protection" },
    { u"PE118", u"Release" },
    { u"PE119", u"Warning" },
    { u"PE120", u"Protection" },
    { u"PE121", u"Release" },
    { u"PE122", u"Warning" },
    { u"PE123", u"Protection" },
    { u"PE124", u"Release" },
    { u"PE127", u"Level1" },
    { u"PE128", u"Level1Delay" },
    { u"PE129", u"Level2" },
    { u"PE130", u"Level2Delay" },
    { u"PE131", u"ReleaseTime" },
    { u"PE132", u"Count" },
    { u"PE133", u"Level1" },
    { u"PE134", u"Level1Delay" },
    { u"PE135", u"Level2" },
    { u"PE136", u"Level2Delay" },
    { u"PE137", u"ReleaseTime" },
    { u"PE138", u"Count" },
    { u"PE141", u"Warning" },
    { u"PE142", u"Protection" },
    { u"PE143", u"Release" },
    { u"PE144", u"Warning" },
    { u"PE145", u"Protection" },
    { u"PE146", u"Release" },
    { u"PE147", u"Warning" },
    { u"PE148", u"Protection" },
    { u"PE149", u"Release" },
    { u"PE150", u"Warning" },
    { u"PE151", u"Protection" },
    { u"PE152", u"Release" },
    { u"PE153", u"Warning" },
    { u"PE154", u"Protection" },
    { u"PE155", u"Release" },
    { u"PE108", u"StartVoltage" },
    { u"PE109", u"StartDifference" },
    { u"PE110", u"LowCapacityWarning" },
    { u"PE133N", u"Warning" },
    { u"PE134N", u"Protection" },
    { u"PE135N", u"Release" },
    { u"PE130N", u"Warning" },
    { u"PE131N", u"Protection" },
    { u"PE132N", u"Release" },
    { u"PE128N", u"On" },
    { u"PE129N", u"Off" },
};

// An unknown group gives an empty view, which callers have to take as "no section".
QStringView sectionName(QStringView group)
{
    for (const GroupName &g : GroupSections) {
        if (g.group == group)
            return g.section;
    }
    return {};
}

// The whole name has to match, so PE133 and PE133N are two fields with keys of their own. Empty
// means that a profile does not carry the field, and covers rests on that.
QStringView bareKeyOf(QStringView field)
{
    for (const FieldKey &k : FieldKeys) {
        if (k.field == field)
            return k.key;
    }
    return {};
}

bool isTemperatureUnit(QStringView unit)
{
    return unit == u"C" || unit == u"℃" || unit == u"°C";
}

// A unit written in the file names the same unit as the page's label; the page writes temperatures
// both as "C" and as "℃".
bool unitMatches(QStringView written, QStringView expected)
{
    // A value without a unit is taken to be in the page's unit. Units are only compared, never
    // converted: "mV" where "V" is expected is refused, not scaled by 1000.
    if (written.isEmpty() || written == expected)
        return true;
    // Counts were written with an "o" for a unit by earlier versions.
    if (expected.isEmpty() && written == u"o")
        return true;
    return isTemperatureUnit(written) && isTemperatureUnit(expected);
}

// A header text with blanks at its ends or a quote at its start is written in quotes.
QString quoted(const QString &text)
{
    // parse trims what follows the "=", so blanks at the ends would be lost without quotes. A text
    // that starts with a quote gets another pair, because unquoted takes one pair off: "A" with
    // its own quotes is written as ""A"" and comes back as "A".
    if (text != text.trimmed() || text.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

QString unquoted(const QString &text)
{
    // The length test keeps a lone quote character as it is; it would otherwise count as both the
    // opening and the closing one.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

// Decimals of a number without its trailing zeros: "2.9005" has 4, "2.9000" has 1.
int significantDecimals(const QString &number)
{
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    qsizetype end = number.size();
    // The scan stops just behind the point, so "3.000" gives 0 and zeros before the point are not
    // touched.
    while (end > point + 1 && number.at(end - 1) == QLatin1Char('0'))
        --end;
    return int(end - point - 1);
}

MessagePair lineError(const QString &zh, const QString &en)
{
    return { zh, en };
}

} // namespace

// The fields that the one parameter read brings back: registers from ParameterReadStart up to, but
// not including, start plus count. The table order kept here becomes the order of the saved file
// and of the held fields and groups. The pointers refer to the table's own entries and are not to
// be deleted.
QList<const RM::ParameterField *> ThresholdProfile::fields()
{
    QList<const RM::ParameterField *> out;
    for (const RM::ParameterField &p : RM::ParameterTable) {
        if (p.reg >= RM::ParameterReadStart && p.reg < RM::ParameterReadStart + RM::ParameterReadCount)
            out.append(&p);
    }
    return out;
}

bool ThresholdProfile::covers(QStringView field)
{
    return !bareKeyOf(field).isEmpty();
}

// Gives "Section.Key", such as "Heater.On", as used in reports. It is empty for a name the
// register table does not know and for a field that a profile does not carry.
QString ThresholdProfile::keyOf(QStringView field)
{
    const RM::ParameterField *p = RM::parameterOfField(field);
    if (!p || !covers(field))
        return {};
    return sectionName(p->group).toString() + QLatin1Char('.') + bareKeyOf(field).toString();
}

// Empty can mean two things: the field has no unit, or the name is not known.
QString ThresholdProfile::unitOf(QStringView field)
{
    const RM::ParameterField *p = RM::parameterOfField(field);
    return p ? p->unit.toString() : QString();
}

QString ThresholdProfile::sectionOf(QStringView group)
{
    return sectionName(group).toString();
}

// Returns the message to show when the path must not be used, and nullopt when there is no
// objection. It compares resolved paths, so a relative path or a link that leads to one of the
// files is caught as well.
std::optional<MessagePair> ThresholdProfile::refusedSavePath(const QString &path, const QString &programDir)
{
    const QString home = QDir(programDir).canonicalPath();
    const QFileInfo target(path);
    // A link or another spelling of the folder still names the same file.
    const QString canonical = target.exists()
        ? target.canonicalFilePath()
        : target.absoluteDir().canonicalPath() + QLatin1Char('/') + target.fileName();
    // Without a resolved program folder there is nothing to compare with, and the path is not
    // refused.
    if (home.isEmpty() || canonical.isEmpty())
        return std::nullopt;
    for (const QLatin1String name : ProgramFiles) {
        const QString own = home + QLatin1Char('/') + name;
        // Case is ignored because Windows treats "parameters.ini" and "Parameters.INI" as one
        // file.
        if (canonical.compare(own, Qt::CaseInsensitive) == 0) {
            const QString file = QFileInfo(canonical).fileName();
            return MessagePair {
                QStringLiteral("%1 是程序自己的文件，不能保存为参数文件，请换一个文件名。").arg(file),
                QStringLiteral("%1 is one of the program's own files: save the profile under another name.")
                    .arg(file)
            };
        }
    }
    return std::nullopt;
}

ThresholdProfile ThresholdProfile::fromReadReply(const QByteArray &reply, const PendingRequest &request)
{
    // The decoder the page's read goes through, told that this pack is the one shown, so that the texts
    // are the page's to the character.
    ThresholdProfile profile;
    ReplyDecoder decoder;
    // The connection has to stand before the decode call, since the values arrive through the
    // signal while the reply is decoded. The lambda writes into the local profile by reference,
    // which holds because decoder and profile live in the same function and thread.
    QObject::connect(&decoder, &ReplyDecoder::settingsRead, &decoder,
                     [&profile](const SettingsReading &reading) {
                         for (const FieldUpdate &u : PackFields::of(reading)) {
                             if (u.kind == FieldUpdate::ParameterText)
                                 profile.setValue(u.objectName, u.text);
                         }
                     });
    // The first byte of the reply is the pack's address. The cast keeps addresses above 127
    // positive where char is signed: byte 0x81 gives "129", not "-127". An empty reply is tested
    // first, as at(0) needs a byte to be there.
    const QString pack = reply.isEmpty() ? QString() : QString::number(quint8(reply.at(0)));
    decoder.decodeReadReply(reply, request, QString(), QString(), pack);
    profile.header.model = decoder.modelText();
    profile.header.version = decoder.versionText();
    profile.header.serialNumber = decoder.serialText();
    const QDateTime now = QDateTime::currentDateTime();
    // The file format has no milliseconds. Cutting them here, 12:00:05.250 to 12:00:05, lets a
    // profile that was saved and loaded again carry the same time.
    profile.header.time = now.addMSecs(-now.time().msec());
    return profile;
}

void ThresholdProfile::setValue(QStringView field, const QString &text)
{
    // Fields that a profile does not carry are dropped without a word, so a caller may pass on
    // whatever a reply contains. The text is not checked here; parse tests its numbers before it
    // calls this.
    if (covers(field))
        m_values.insert(field.toString(), text);
}

// The order is that of the register table, so two profiles with the same fields list them alike,
// however they were filled.
QStringList ThresholdProfile::heldFields() const
{
    QStringList out;
    for (const RM::ParameterField *p : fields()) {
        if (contains(p->field))
            out << p->field.toString();
    }
    return out;
}

QStringList ThresholdProfile::heldGroups() const
{
    QStringList out;
    for (const RM::ParameterField *p : fields()) {
        // A group is listed once, at its first held field, and one held field is enough. Whether
        // the group is complete is for the caller to find out.
        if (contains(p->field) && !out.contains(p->group))
            out << p->group.toString();
    }
    return out;
}

QList<ThresholdProfile::Difference> ThresholdProfile::differencesFrom(const ThresholdProfile &actual) const
{
    QList<Difference> out;
    // The comparison runs one way: what this profile leaves out is not looked at, so a profile
    // with two values can match a pack that holds dozens.
    for (const QString &field : heldFields()) {
        const QString expected = value(field);
        const QString theirs = actual.contains(field) ? actual.value(field) : QString();
        // The values are compared as numbers, not as texts. When no order can be given the field
        // counts as different, so a value that cannot be compared does not pass as equal.
        const std::optional<int> order = DecimalScale::compare(expected, theirs);
        if (!order || *order != 0)
            out.append({ field, expected, theirs });
    }
    return out;
}

QString ThresholdProfile::toText() const
{
    QString text;
    text += QStringLiteral(
        "; CELLVANE threshold profile: protection thresholds in the units of the parameter page.\n");
    text += QStringLiteral(
        "; A value may be left out; loading or applying the profile then keeps the pack's own.\n");
    text += QLatin1Char('[') + HeaderSection + QStringLiteral("]\n");
    // The header lines are written even when their texts are empty, so the section always has the
    // same four keys.
    text += QStringLiteral("Model=") + quoted(header.model) + QLatin1Char('\n');
    text += QStringLiteral("Version=") + quoted(header.version) + QLatin1Char('\n');
    text += QStringLiteral("SerialNumber=") + quoted(header.serialNumber) + QLatin1Char('\n');
    // An unset time is written as nothing after the "=", and parse accepts an empty time.
    text += QStringLiteral("Time=") + header.time.toString(TimeFormat) + QLatin1Char('\n');
    QStringView group;
    for (const RM::ParameterField *p : fields()) {
        if (!contains(p->field))
            continue;
        // A heading is written when the group changes, which relies on the table keeping a group's
        // fields together. If a group came in two runs its heading would appear twice; parse still
        // reads that, as it refuses repeated keys and not repeated sections.
        if (p->group != group) {
            group = p->group;
            text += QStringLiteral("\n[") + sectionName(group).toString() + QStringLiteral("]\n");
        }
        text += bareKeyOf(p->field).toString() + QStringLiteral(" = ") + value(p->field);
        // A line comes out as "Warning = 2.900 V   ; caption". parse splits the part before the
        // ";" at blanks and allows two pieces, so a unit in the register table must not contain a
        // blank.
        if (!p->unit.isEmpty())
            text += QLatin1Char(' ') + p->unit.toString();
        text += QStringLiteral("   ; ") + p->caption.toString() + QLatin1Char('\n');
    }
    return text;
}

ThresholdProfile::Parsed ThresholdProfile::parse(const QString &text)
{
    ThresholdProfile profile;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString section;
    bool inSection = false;
    // Holds each "section.key" met so far, header keys included. It is folded to one case because
    // sections and keys are matched without regard to case.
    QStringList seen;
    const auto fail = [](int line, const QString &zh, const QString &en) {
        return Parsed { std::nullopt, { line, lineError(zh, en) } };
    };
    for (int i = 0; i < lines.size(); ++i) {
        // Lines are counted from 1, as an editor shows them; 0 is kept for faults that belong to
        // no single line.
        const int number = i + 1;
        QString line = lines.at(i);
        // trimmed() does not take a byte order mark for a blank, so left in place it would keep a
        // first line "[Profile]" from being seen as a section.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        // This also removes the "\r" that splitting at "\n" leaves on lines with Windows endings.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The bracket has to be the last character, so a comment behind a section name is
            // refused, unlike one behind a threshold.
            if (!line.endsWith(QLatin1Char(']')))
                return fail(number, QStringLiteral("节名缺少“]”"),
                            QStringLiteral("the section name lacks its \"]\""));
            section = line.mid(1, line.size() - 2).trimmed();
            bool known = section.compare(HeaderSection, Qt::CaseInsensitive) == 0;
            // An unknown section is a fault and is not skipped; a misspelt name would otherwise
            // silently lose all the thresholds below it.
            for (const GroupName &g : GroupSections)
                known = known || section.compare(g.section, Qt::CaseInsensitive) == 0;
            if (!known)
                return fail(number, QStringLiteral("未知的节 [%1]").arg(section),
                            QStringLiteral("unknown section [%1]").arg(section));
            inSection = true;
            continue;
        }
        // The first "=" divides the line, so a header text may contain more of them: "Model=A=B"
        // gives "A=B".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(number, QStringLiteral("缺少“=”"), QStringLiteral("no \"=\" in the line"));
        if (!inSection)
            return fail(number, QStringLiteral("数值出现在任何节之前"),
                        QStringLiteral("a value before any section"));
        const QString key = line.left(equals).trimmed();
        const QString rest = line.mid(equals + 1).trimmed();
        const QString where = section + QLatin1Char('.') + key;
        // Without this test the later of two values would win unnoticed. "warning" and "Warning"
        // in one section count as the same key.
        if (seen.contains(where.toCaseFolded()))
            return fail(number, QStringLiteral("%1 出现了两次").arg(where),
                        QStringLiteral("%1 is given twice").arg(where));
        seen << where.toCaseFolded();

        if (section.compare(HeaderSection, Qt::CaseInsensitive) == 0) {
            // Header texts are taken to the end of the line and are not cut at ";", so a model
            // name may contain one.
            const QString v = unquoted(rest);
            if (key.compare(u"Model", Qt::CaseInsensitive) == 0)
                profile.header.model = v;
            else if (key.compare(u"Version", Qt::CaseInsensitive) == 0)
                profile.header.version = v;
            else if (key.compare(u"SerialNumber", Qt::CaseInsensitive) == 0)
                profile.header.serialNumber = v;
            else if (key.compare(u"Time", Qt::CaseInsensitive) == 0) {
                profile.header.time = QDateTime::fromString(v, TimeFormat);
                // fromString gives an invalid time for an empty text too, so the empty case is let
                // through by its own test.
                if (!v.isEmpty() && !profile.header.time.isValid())
                    return fail(number, QStringLiteral("时间应为 yyyy-MM-dd hh:mm:ss"),
                                QStringLiteral("the time must be yyyy-MM-dd hh:mm:ss"));
            } else {
                return fail(number, QStringLiteral("未知的项 %1").arg(key),
                            QStringLiteral("unknown key %1").arg(key));
            }
            continue;
        }

        const RM::ParameterField *field = nullptr;
        for (const RM::ParameterField *p : fields()) {
            // Section and key have to match together, so a key that exists only in another section
            // is not accepted here.
            if (sectionName(p->group).compare(section, Qt::CaseInsensitive) == 0
                && bareKeyOf(p->field).compare(key, Qt::CaseInsensitive) == 0)
                field = p;
        }
        if (!field)
            return fail(number, QStringLiteral("[%1] 中没有 %2 这一项").arg(section, key),
                        QStringLiteral("[%1] has no key %2").arg(section, key));
        // A comment may follow the value.
        QString valueText = rest;
        // Only ";" starts a comment behind a value; "#" does so just at the start of a line.
        if (const qsizetype comment = valueText.indexOf(QLatin1Char(';')); comment >= 0)
            valueText = valueText.left(comment).trimmed();
        // At most a number and a unit are allowed, with any number of blanks between them. Nothing
        // behind the "=" is a fault: to leave a value out, the whole line has to go.
        const QStringList parts = valueText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString unit = field->unit.toString();
        if (parts.isEmpty() || parts.size() > 2 || !DecimalScale::isNumber(parts.at(0)))
            return fail(number,
                        QStringLiteral("%1 应为一个数值，单位 %2")
                            .arg(where, unit.isEmpty() ? QStringLiteral("无") : unit),
                        QStringLiteral("%1 must be a number%2")
                            .arg(where, unit.isEmpty() ? QString() : QStringLiteral(" in ") + unit));
        if (parts.size() == 2 && !unitMatches(parts.at(1), unit))
            return fail(number, QStringLiteral("%1 的单位应为 %2，而不是 %3").arg(where, unit, parts.at(1)),
                        QStringLiteral("%1 is in %2, not in %3").arg(where, unit, parts.at(1)));
        // The pack keeps a fixed number of decimals; more would be cut on the write and the read-back
        // would then differ from the profile.
        const int kept = RM::decimals(field->format);
        // With 3 decimals kept, "2.9005" needs 4 and is refused, while "2.9000" needs 1 and
        // passes, since cutting its zeros does not change the value.
        if (significantDecimals(parts.at(0)) > kept) {
            const QString shown = unit.isEmpty() ? parts.at(0) : parts.at(0) + QLatin1Char(' ') + unit;
            return fail(number,
                        QStringLiteral("%1 的小数位数超过电池组保存的位数（%2）").arg(shown).arg(kept),
                        QStringLiteral("%1 has more decimals than the pack keeps (%2)").arg(shown).arg(kept));
        }
        // The number is stored as it was written, without its unit, just as a text field of the
        // page would hold it.
        profile.setValue(field->field, parts.at(0));
    }
    // A file with nothing but a header could be applied without changing anything and would seem
    // to succeed, so it counts as a fault.
    if (profile.isEmpty())
        return fail(0, QStringLiteral("文件中没有任何保护参数"),
                    QStringLiteral("the file holds no threshold"));
    return { profile, {} };
}

ThresholdProfile::Parsed ThresholdProfile::load(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is reported in the same form as a parse fault, so the caller
    // has one result to handle.
    if (!file.open(QIODevice::ReadOnly)) {
        return { std::nullopt,
                 { 0,
                   lineError(QStringLiteral("无法读取文件：") + file.errorString(),
                             QStringLiteral("the file cannot be read: ") + file.errorString()) } };
    }
    return parse(QString::fromUtf8(file.readAll()));
}

bool ThresholdProfile::save(const QString &path, QString *error) const
{
    // The text goes out as UTF-8, which load expects. The path is not tested against the program's
    // own files here; the caller has to ask refusedSavePath first.
    return AtomicFile::write(path, toText().toUtf8(), error);
}
