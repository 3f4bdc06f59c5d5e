#pragma once

#include <QString>
#include <QStringList>

// A port's name as a narrow column shows it. Serial paths share their beginning and often their end
// (/dev/serial/by-id/usb-..._A50285BI-if00-port0): what tells two ports apart is the part where they
// differ, so the short form starts there and the rest is cut on the right.
class PortNames
{
public:
    struct Short
    {
        QString text;
        Qt::TextElideMode elide = Qt::ElideMiddle;
    };

    // `port` as shown beside `others` (which may include `port` itself).
    static Short shortName(const QString &port, const QStringList &others);
};
