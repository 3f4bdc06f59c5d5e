#pragma once

#include "engine/PollOutcome.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <utility>

// What a search learned of each port: the packs that answered, the addresses that answered badly (with
// how), how many stayed silent, or why the port could not be opened.
struct SearchSummary
{
    struct Port
    {
        QString name;
        QList<int> found;
        QList<std::pair<int, PollOutcome>> troubled;
        int silent = 0;
        QString portError; // not empty: the port could not be opened
    };

    QList<Port> ports;

    Port &port(const QString &name);
    // Notes how the probe of one address ended.
    void probed(const QString &port, int address, const PollOutcome &outcome, const QString &portError = {});
    bool anyTrouble() const;
};

Q_DECLARE_METATYPE(SearchSummary)
