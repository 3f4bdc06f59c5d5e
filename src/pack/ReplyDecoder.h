#pragma once

#include "link/PendingRequest.h"
#include "pack/DecodedValues.h"
#include "pack/IdentityList.h"
#include "pack/SettingsReading.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Turns every function-3 reply into values, identity entries and settings readings, and says who must
// follow up.
class ReplyDecoder : public QObject
{
    Q_OBJECT

public:
    explicit ReplyDecoder(QObject *parent = nullptr);

    // reply: address, function, byte count, data words high byte first, CRC.
    // port: the port the reply arrived on; displayedPort/displayedPack: the live page's choice.
    void decodeReadReply(const QByteArray &reply, const PendingRequest &req, const QString &port,
                         const QString &displayedPort, const QString &displayedPack);

    const DecodedValues &values() const { return m_values; }
    // The monitoring cycle empties the values before each poll.
    void clearValues() { m_values.clear(); }

    IdentityList &identities() { return m_identities; }
    const IdentityList &identities() const { return m_identities; }
    QString lookupIdentity(const QString &port, const QString &pack, const QString &key) const
    {
        return m_identities.lookup(port, pack, key);
    }
    // Stores the accumulated texts for (port, pack) and emits identityUpdated.
    void updateIdentity(const QString &port, const QString &pack);

    // Identity texts collected from the latest read reply.
    QString modelText() const { return m_model; }
    QString versionText() const { return m_version; }
    // All serial bytes received, zero bytes included.
    QByteArray serialBytes() const { return m_serial; }
    // The serial number up to its first zero byte.
    QString serialText() const;
    void clearAccumulators();

signals:
    // A reply of the pack's settings (not a live poll, not a stored record): its words in register order.
    void settingsRead(const SettingsReading &reading);
    void balancingDecoded(quint16 word);
    void identityUpdated(const QString &port, const QString &pack);
    // A live poll of the displayed device: refresh the live page from values().
    void liveRefreshRequested();
    // A live poll of any device: append a history row from values().
    void historyRowRequested();
    // A reply to a stored-record read; its decoding belongs to the record download.
    void storedRecordReply(const QByteArray &reply, const PendingRequest &req);

private:
    DecodedValues m_values;
    IdentityList m_identities;
    QString m_model;
    QString m_version;
    QByteArray m_serial;
};
