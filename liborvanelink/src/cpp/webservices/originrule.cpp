#include "originrule.h"

namespace OriginRule {

namespace {

const QByteArray LocalHostName = "localhost";
const QByteArray HttpScheme = "http://";
const QByteArray HttpsScheme = "https://";
// A browser leaves the scheme's own port out of an Origin.
constexpr quint16 HttpDefaultPort = 80;
constexpr quint16 HttpsDefaultPort = 443;

// "host", "host:port", "[v6]" or "[v6]:port" cut into its host and port
// texts; false for anything else (an empty host or port, a second colon,
// text after the brackets).
bool splitAuthority(const QByteArray& authority, QByteArray* host, QByteArray* port, bool* hasPort)
{
    int hostEnd = 0;
    if (authority.startsWith('[')) {
        hostEnd = authority.indexOf(']') + 1;
        if (hostEnd <= 0)
            return false;
    } else {
        hostEnd = authority.indexOf(':');
        if (hostEnd < 0)
            hostEnd = authority.size();
    }
    *host = authority.left(hostEnd);
    const QByteArray rest = authority.mid(hostEnd);
    *hasPort = !rest.isEmpty();
    if (*hasPort && !rest.startsWith(':'))
        return false;
    *port = rest.mid(1);
    return !host->isEmpty() && (!*hasPort || !port->isEmpty());
}

// Exactly the decimal number: no sign, no leading zero, no blank.
bool isPort(const QByteArray& text, quint16 port)
{
    return port != 0 && text == QByteArray::number(port);
}

bool hostAllowed(const Unit& unit, quint16 listenerPort, const QByteArray& value)
{
    QByteArray host;
    QByteArray port;
    bool hasPort = false;
    return splitAuthority(value, &host, &port, &hasPort) && isOwnHost(unit, host)
        && (!hasPort || isPort(port, listenerPort));
}

bool originAllowed(const Unit& unit, const QByteArray& origin)
{
    // "null" (a file, a sandboxed frame, a redirect) and every other scheme
    // fall here.
    const QByteArray& scheme = unit.restTls ? HttpsScheme : HttpScheme;
    if (unit.restPort == 0 || origin.size() < scheme.size()
        || origin.left(scheme.size()).toLower() != scheme)
        return false;
    QByteArray host;
    QByteArray port;
    bool hasPort = false;
    if (!splitAuthority(origin.mid(scheme.size()), &host, &port, &hasPort)
        || !isOwnHost(unit, host))
        return false;
    const quint16 defaultPort = unit.restTls ? HttpsDefaultPort : HttpDefaultPort;
    return hasPort ? isPort(port, unit.restPort) : unit.restPort == defaultPort;
}

} // namespace

bool isOwnHost(const Unit& unit, const QByteArray& host)
{
    const QByteArray name = host.toLower();
    if (name == LocalHostName)
        return true;
    if (!unit.hostName.isEmpty() && name == unit.hostName.toLower().toUtf8())
        return true;
    // "127.1" or "0x7f.0.0.1" would name loopback too, but a browser writes
    // an address in its canonical form only, and only that form is compared.
    const bool bracketed = name.startsWith('[') && name.endsWith(']');
    const QByteArray text = bracketed ? name.mid(1, name.size() - 2) : name;
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(text)) || address.toString().toLatin1() != text)
        return false;
    if (bracketed)
        return address.protocol() == QAbstractSocket::IPv6Protocol && address.isLoopback();
    return address.protocol() == QAbstractSocket::IPv4Protocol
        && (address.isLoopback() || unit.addresses.contains(address));
}

Verdict decide(const Unit& unit, quint16 listenerPort, const QList<QByteArray>& hosts,
               const QList<QByteArray>& origins)
{
    // A repeated header leaves open which one a reader takes: refused.
    if (hosts.size() > 1 || (hosts.size() == 1 && !hostAllowed(unit, listenerPort, hosts.first())))
        return Verdict::ForeignHost;
    if (origins.size() > 1 || (origins.size() == 1 && !originAllowed(unit, origins.first())))
        return Verdict::ForeignOrigin;
    return Verdict::Allowed;
}

} // namespace OriginRule
