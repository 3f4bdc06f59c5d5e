#pragma once

#include "cli/JsonLine.h"
#include "engine/LinkFigures.h"
#include "pack/DecodedValues.h"

#include <QDateTime>
#include <QString>
#include <optional>

// What `cellvane-cli monitor` shows of one pack: its latest values, online state and their age.
class PackLine
{
public:
    PackLine(const QString &port, const QString &pack)
        : m_port(port)
        , m_pack(pack)
    {
    }

    // `at`: when the reply came.
    void replied(const DecodedValues &values, const QDateTime &at);
    void setOnline(bool online) { m_online = online; }
    void setLinkFigures(const LinkFigures &figures) { m_link = figures; }

    // `nowMs`: milliseconds since the epoch, which the age is counted to.
    QString text(qint64 nowMs) const;
    JsonLine json(qint64 nowMs) const;
    static const QString &header();
    // The link figures (`monitor --stats`): a table of their own, and a "link" object in the JSON.
    QString linkText() const;
    static QString linkHeader();
    JsonLine linkJson() const;

private:
    QString portColumn() const;
    QString exceptionText() const;
    std::optional<qint64> ageSeconds(qint64 nowMs) const;

    QString m_port;
    QString m_pack;
    bool m_online = false;
    std::optional<DecodedValues> m_values;
    // Of the reply, counted once: a local time costs a time-zone lookup at each conversion.
    qint64 m_atMs = 0;
    LinkFigures m_link;
};
