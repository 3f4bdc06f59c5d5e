#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// Something rare that befell a line or the history, told as data: what happened, where (a port, a file, a
// server), the system's own words for why, and its figures. Each front end words it (LogTexts::incident).
struct Incident
{
    enum class Kind : quint8 {
        // A line. where: the port or network line.
        PortNameInvalid, // reason: what is wrong with the name
        NetworkDown, // reason: why the gateway cannot be reached or was lost
        NetworkBack,
        PortCannotOpen, // reason: the system's
        PortOpenAgain,
        PortRefused, // no access rights; reason: the system's
        // The history. where: the database file, its journal or the server.
        HistoryReplaced, // the file was damaged; other: where it is kept
        TrendSummaryFailed, // reason: the database's
        SpoolNearlyFull, // figures: the spool's MB
        SpoolFull, // figures: the spool's MB, rows dropped now, rows lost in all
        JournalRemoved, // figures: rows written again
        JournalWrittenAgain,
        JournalUnwritable, // figures: rows held in memory only
        JournalDamaged, // figures: damaged parts skipped, rows kept; other: where it is kept (empty: not
                        // moved)
        RowsExpired, // figures: rows removed, days kept
        ServerNotice, // reason: the server's words
    };

    Kind kind = Kind::PortNameInvalid;
    QString where {};
    QString reason {};
    QString other {};
    QList<qint64> figures {};

    qint64 figure(qsizetype i) const { return figures.value(i); }
    // Whether it calls for attention, or tells that something works again.
    bool trouble() const
    {
        switch (kind) {
        case Kind::NetworkBack:
        case Kind::PortOpenAgain:
        case Kind::JournalWrittenAgain:
        case Kind::RowsExpired:
            return false;
        default:
            return true;
        }
    }

    friend bool operator==(const Incident &, const Incident &) = default;
};

Q_DECLARE_METATYPE(Incident)
