#pragma once

#include <QMetaType>
#include <QString>

// How a record download ended.
struct DownloadEnd
{
    enum class Reason {
        Completed, // the range's end, an empty record or a stop
        PortUnavailable, // the port could not be opened (portError)
        NoAnswer, // a record stayed unanswered (record)
        Closing, // the program is closing
    };

    int read = 0; // records received
    int stored = 0; // records stored that were not stored before
    Reason reason = Reason::Completed;
    QString portError;
    int record = 0;

    bool failed() const { return reason != Reason::Completed; }
};

Q_DECLARE_METATYPE(DownloadEnd)
