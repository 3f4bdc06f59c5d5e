/*
 * Tells network port names from serial ones and splits the former into scheme, host and port. All
 * entry points recognise a network name through schemeOf, and problem holds the validation rules.
 * parse runs problem first and relies on it when it cuts the name apart, so a rule changed in one
 * must still suit the other. canonical is parse followed by networkName.
 */
#include "link/PortAddress.h"

#include <QHostAddress>

namespace {

struct Scheme
{
    QLatin1StringView prefix;
    PortAddress::Kind kind;
};

// networkName picks its prefix by position, so the order of these entries matters.
constexpr Scheme schemes[] = { { QLatin1StringView("tcp://"), PortAddress::Kind::Tcp },
                               { QLatin1StringView("mbtcp://"), PortAddress::Kind::ModbusTcp } };

const Scheme *schemeOf(const QString &name)
{
    for (const Scheme &scheme : schemes) {
        if (name.startsWith(scheme.prefix, Qt::CaseInsensitive))
            return &scheme;
    }
    return nullptr;
}

bool validHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Literal addresses are tried first, because the colons of an IPv6 address would fail the
    // character check below.
    if (QHostAddress(host).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return true;
    // A DNS name: letters, digits, hyphens and dots, so no path, blank or port separator slips in.
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.' && c != u'_')
            return false;
    }
    return true;
}

} // namespace

bool PortAddress::isNetworkName(const QString &name)
{
    return schemeOf(name) != nullptr;
}

QString PortAddress::problem(const QString &name)
{
    const Scheme *scheme = schemeOf(name);
    // A serial name has no URL to check and so counts as having no problem.
    if (!scheme)
        return {};
    const QString rest = name.mid(scheme->prefix.size());
    QString host;
    QString portText;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        // At the end of the text mid gives an empty string, so "[::1]" without a port is refused
        // here too.
        if (close < 0 || rest.mid(close + 1, 1) != QStringLiteral(":"))
            return QStringLiteral("expected %1[ADDRESS]:PORT").arg(scheme->prefix);
        host = rest.mid(1, close - 1);
        portText = rest.mid(close + 2);
    } else {
        // Splitting at the last colon leaves any others in the host: "fe80::1:502" gives host
        // "fe80::1", which is then refused for its missing brackets.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return QStringLiteral("expected %1HOST:PORT").arg(scheme->prefix);
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(u':'))
            return QStringLiteral("an IPv6 address goes in brackets: %1[ADDRESS]:PORT").arg(scheme->prefix);
    }
    if (!validHost(host))
        return QStringLiteral("\"%1\" is not a host name or address").arg(host);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // toUInt fails on empty text but accepts a leading plus sign, hence the extra test.
    if (!ok || port < 1 || port > 65535 || portText.startsWith(u'+'))
        return QStringLiteral("\"%1\" is not a port number 1..65535").arg(portText);
    return {};
}

std::optional<PortAddress> PortAddress::parse(const QString &name)
{
    const Scheme *scheme = schemeOf(name);
    if (!scheme)
        return PortAddress {};
    if (!problem(name).isEmpty())
        return std::nullopt;
    const QString rest = name.mid(scheme->prefix.size());
    // The checks have passed, so the last colon is the one before the port, also with brackets:
    // "[::1]:502" gives "[::1]", then "::1".
    const qsizetype colon = rest.lastIndexOf(u':');
    QString host = rest.left(colon);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    return PortAddress { scheme->kind, host, quint16(rest.mid(colon + 1).toUInt()) };
}

QString PortAddress::canonical(const QString &name)
{
    const QString trimmed = name.trimmed();
    const std::optional<PortAddress> address = parse(trimmed);
    // An invalid network name is only trimmed, so problem can still explain it later.
    if (!address || !address->isNetwork())
        return trimmed;
    return networkName(address->kind, address->host, address->port);
}

QString PortAddress::networkName(Kind kind, const QString &host, quint16 port)
{
    const QLatin1StringView prefix = kind == Kind::ModbusTcp ? schemes[1].prefix : schemes[0].prefix;
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return prefix + shownHost + u':' + QString::number(port);
}
