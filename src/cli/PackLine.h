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

    void replied(const DecodedValues &values, const QDateTime &at);
    void setOnline(bool online) { m_online = online; }
    void setLinkFigures(const LinkFigures &figures) { m_link = figures; }

    QString text(const QDateTime &now) const;
    JsonLine json(const QDateTime &now) const;
    static const QString &header();
    // The link figures (`monitor --stats`): a table of their own, and a "link" object in the JSON.
    QString linkText() const;
    static QString linkHeader();
    JsonLine linkJson() const;

private:
    QString portColumn() const;
    QString exceptionText() const;
    std::optional<qint64> ageSeconds(const QDateTime &now) const;

    QString m_port;
    QString m_pack;
    bool m_online = false;
    std::optional<DecodedValues> m_values;
    QDateTime m_at;
    LinkFigures m_link;
};
