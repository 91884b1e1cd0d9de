#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// Which web requests may act on the unit: a REST request other than GET,
// OPTIONS and HEAD, and every WebSocket connection (its messages arm,
// acknowledge, set tags and close the application). A browser always sends
// the Host it connected to and the Origin of the page that made the request,
// and no script can change either; a tool sends no Origin. So a request may
// act when its Host, if it has one, names the unit itself on the port that
// took the request (or no port), and when it has no Origin or comes from a
// page of the unit's REST listener, scheme, host and port all equal. After
// DNS rebinding a foreign page's Host is its own name, never the unit's.
// Pure: no sockets, no clock, no state; any thread.
namespace OriginRule {

// What the rule knows of the unit at the moment of a request.
struct Unit
{
    // The current IPv4 addresses of eth0 and wlan0. Loopback (127.0.0.0/8,
    // ::1 and "localhost") is always the unit's own.
    QList<QHostAddress> addresses;
    QString hostName;
    // The REST listener, which serves the unit's own pages; 0: none, so no
    // page is the unit's.
    quint16 restPort = 0;
    bool restTls = false;
};

enum class Verdict {
    Allowed,
    ForeignHost, // the Host names someone else, another port, or is repeated
    ForeignOrigin, // the page is not one of the unit's, or Origin is repeated
};

// `listenerPort`: the port that took the request. `hosts` and `origins`:
// every value of those headers, in order; none when the header is absent.
Verdict decide(const Unit& unit, quint16 listenerPort, const QList<QByteArray>& hosts,
               const QList<QByteArray>& origins);

// Whether a host as a URL writes it ("127.0.0.1", "[::1]", "localhost", the
// host name) names the unit. Addresses count only in their one canonical
// form; names compare without regard to case.
bool isOwnHost(const Unit& unit, const QByteArray& host);

} // namespace OriginRule
