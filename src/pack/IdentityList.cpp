/*
 * Holds pack identities in a list that may carry several entries for one port and pack. Reading
 * takes the newest of them, while update rewrites them all, so duplicates cannot disagree
 * afterwards.
 */
#include "pack/IdentityList.h"

// The pointer leads into the list, so it must not be kept across an append, update or clear.
const IdentityEntry *IdentityList::find(const QString &port, const QString &pack) const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->Port == port && it->PackId == pack)
            return &*it;
    }
    return nullptr;
}

QString IdentityList::lookup(const QString &port, const QString &pack, const QString &key) const
{
    const IdentityEntry *entry = find(port, pack);
    if (!entry)
        return {};
    if (key == u"Module")
        return entry->Model;
    if (key == u"VER")
        return entry->Version;
    if (key == u"ISDN")
        return entry->SerialNo;
    return {};
}

void IdentityList::update(const QString &port, const QString &pack, const QString &model,
                          const QString &version, const QString &serial)
{
    bool known = false;
    // There is no break on a match, since older duplicates need the new values too.
    for (IdentityEntry &entry : m_entries) {
        if (entry.Port == port && entry.PackId == pack) {
            entry.Model = model;
            entry.Version = version;
            entry.SerialNo = serial;
            known = true;
        }
    }
    if (!known)
        m_entries.append({ port, pack, model, version, serial });
}
