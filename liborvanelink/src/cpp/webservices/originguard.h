#pragma once

#include "originrule.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>

#include <atomic>
#include <mutex>

class QNetworkInterface;

// The one gate of the web services for requests that act on the unit, used
// by the REST API and the WebSocket transport alike: it keeps what
// OriginRule needs to know of the unit now (the addresses of eth0 and wlan0
// as the facade's address poll finds them, the host name, the REST listener)
// and applies the rule. Every refusal is counted; the first one from a peer
// address is logged, later ones from there are not, so a page that keeps
// trying cannot flood the log. Lives in the main thread, a child of the
// facade; admit() is called from the REST API's handler threads and the main
// thread at once.
class OriginGuard : public QObject
{
    Q_OBJECT
public:
    enum class Channel { Rest, WebSocket };

    // Peer addresses remembered as logged; a refusal from a peer beyond
    // them is counted only, so an attacker with many addresses cannot make
    // the list grow without end.
    static constexpr int MaxLoggedPeers = 256;

    struct Attempt
    {
        Channel channel = Channel::Rest;
        quint16 listenerPort = 0;
        // Every value of the Host and Origin headers, in order.
        QList<QByteArray> hosts;
        QList<QByteArray> origins;
        QHostAddress peer;
    };

    explicit OriginGuard(QObject* parent = nullptr);

    // The REST listener serves the unit's own pages. Main thread; until it
    // is set no page is the unit's.
    void setRestListener(quint16 port, bool tls);
    quint16 restPort() const;
    // Takes the IPv4 addresses of eth0 and wlan0 among `interfaces`, and
    // the host name as it is now. Main thread.
    void setInterfaces(const QList<QNetworkInterface>& interfaces);

    // Whether the request may act on the unit; a refusal is counted and,
    // the first time from its peer address, logged.
    bool admit(const Attempt& attempt);
    quint64 refusals(Channel channel) const;

private:
    void logRefusal(const Attempt& attempt, OriginRule::Verdict verdict);

    mutable std::mutex m_mutex;
    OriginRule::Unit m_unit;
    QSet<QHostAddress> m_loggedPeers;
    std::atomic<quint64> m_restRefusals { 0 };
    std::atomic<quint64> m_webSocketRefusals { 0 };
};
