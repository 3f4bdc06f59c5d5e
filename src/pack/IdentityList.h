#pragma once

#include "pack/IdentityEntry.h"

#include <QList>
#include <QString>

// The identity list of every known pack, in the order the entries were added.
class IdentityList
{
public:
    // Key "Module", "VER" or "ISDN"; the last matching entry wins; empty when nothing matches.
    QString lookup(const QString &port, const QString &pack, const QString &key) const;
    // Rewrites every entry of (port, pack), or appends one when there is none.
    void update(const QString &port, const QString &pack, const QString &model, const QString &version,
                const QString &serial);
    // Appends unconditionally (the pack search builds its list this way).
    void append(const IdentityEntry &entry) { m_entries.append(entry); }
    // The last entry of (port, pack), nullptr when there is none.
    const IdentityEntry *find(const QString &port, const QString &pack) const;
    void clear() { m_entries.clear(); }
    const QList<IdentityEntry> &entries() const { return m_entries; }

private:
    QList<IdentityEntry> m_entries;
};
