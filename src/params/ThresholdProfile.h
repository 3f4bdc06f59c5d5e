#pragma once

#include "base/MessagePair.h"
#include "link/PendingRequest.h"
#include "pack/RegisterMap.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

struct ProfileParse;

// A pack's protection thresholds as a file a person can read and edit: an INI text with a header section
// (model, version, serial number, time of the read) and one section per parameter group, each value in the
// page's display unit followed by that unit ("Warning = 2.900 V"). Values are kept as the page shows them,
// so saving and loading give back the same texts.
class ThresholdProfile
{
public:
    struct Header
    {
        QString model;
        QString version;
        QString serialNumber;
        QDateTime time;

        friend bool operator==(const Header &, const Header &) = default;
    };

    // A line the parser refused: 1-based, 0 when the whole file is at fault (unreadable, no values).
    struct ParseError
    {
        int line = 0;
        MessagePair reason;
    };

    struct Difference
    {
        QString field; // objectName of the page field
        QString expected; // the profile's text
        QString actual; // the pack's text, empty when it has none
    };

    // The fields a profile can hold: the thresholds the parameter read brings back, in write order.
    static QList<const RegisterMap::ParameterField *> fields();
    static bool covers(QStringView field);
    // "CellUndervoltage.Warning": the section and key of the field in the file.
    static QString keyOf(QStringView field);
    // The unit the page shows beside the field ("V", "C", ...; empty for none).
    static QString unitOf(QStringView field);
    // "CellOvervoltage": the section of a parameter group (tick box name) in the file.
    static QString sectionOf(QStringView group);

    // Why a profile must not be saved at this path: it would replace one of the program's own files in the
    // program's folder (limits, settings, device list, language files). nullopt when the path is free.
    static std::optional<MessagePair> refusedSavePath(const QString &path, const QString &programDir);

    // The thresholds and identity of a read of the parameter block (registers 45 to 135), exactly as the
    // page shows them after that read; the header time is now, to the second.
    static ThresholdProfile fromReadReply(const QByteArray &reply, const PendingRequest &request);

    Header header;

    bool isEmpty() const { return m_values.isEmpty(); }
    bool contains(QStringView field) const { return m_values.contains(field.toString()); }
    QString value(QStringView field) const { return m_values.value(field.toString()); }
    // Fields outside fields() are ignored.
    void setValue(QStringView field, const QString &text);
    // The fields held, in write order.
    QStringList heldFields() const;
    // The parameter groups (tick box names) with at least one field held, in write order.
    QStringList heldGroups() const;

    // Every held field whose value the other profile lacks or holds as a different number.
    QList<Difference> differencesFrom(const ThresholdProfile &actual) const;

    QString toText() const;
    // The profile, or the reason why not.
    using Parsed = ProfileParse;
    static Parsed parse(const QString &text);

    static Parsed load(const QString &path);
    bool save(const QString &path, QString *error = nullptr) const;

    friend bool operator==(const ThresholdProfile &, const ThresholdProfile &) = default;

private:
    QHash<QString, QString> m_values; // by field
};

struct ProfileParse
{
    std::optional<ThresholdProfile> profile;
    ThresholdProfile::ParseError error;
};
