#include "originguard.h"

#include <QDebug>
#include <QHostInfo>
#include <QNetworkInterface>

namespace {
const QString Eth0Name = QStringLiteral("eth0");
const QString Wlan0Name = QStringLiteral("wlan0");

const char* channelName(OriginGuard::Channel channel)
{
    return channel == OriginGuard::Channel::Rest ? "REST request" : "WebSocket client";
}
} // namespace

OriginGuard::OriginGuard(QObject* parent)
    : QObject(parent)
{
    m_unit.hostName = QHostInfo::localHostName();
}

void OriginGuard::setRestListener(quint16 port, bool tls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unit.restPort = port;
    m_unit.restTls = tls;
}

quint16 OriginGuard::restPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unit.restPort;
}

void OriginGuard::setInterfaces(const QList<QNetworkInterface>& interfaces)
{
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& interface : interfaces) {
        if (interface.name() != Eth0Name && interface.name() != Wlan0Name)
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.append(entry.ip());
    }
    const QString hostName = QHostInfo::localHostName();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unit.addresses = addresses;
    m_unit.hostName = hostName;
}

bool OriginGuard::admit(const Attempt& attempt)
{
    OriginRule::Verdict verdict;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        verdict = OriginRule::decide(m_unit, attempt.listenerPort, attempt.hosts, attempt.origins);
    }
    if (verdict == OriginRule::Verdict::Allowed)
        return true;
    ++(attempt.channel == Channel::Rest ? m_restRefusals : m_webSocketRefusals);
    logRefusal(attempt, verdict);
    return false;
}

quint64 OriginGuard::refusals(Channel channel) const
{
    return channel == Channel::Rest ? m_restRefusals.load() : m_webSocketRefusals.load();
}

void OriginGuard::logRefusal(const Attempt& attempt, OriginRule::Verdict verdict)
{
    bool lastLogged = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loggedPeers.contains(attempt.peer) || m_loggedPeers.size() >= MaxLoggedPeers)
            return;
        m_loggedPeers.insert(attempt.peer);
        lastLogged = m_loggedPeers.size() == MaxLoggedPeers;
    }
    {
        // The header values as sent, quoted and escaped; the rest plain.
        // Written as this scope ends.
        QDebug line = qWarning();
        line.nospace().noquote() << "OriginGuard: refused a " << channelName(attempt.channel)
                                 << " from " << attempt.peer.toString() << ": foreign "
                                 << (verdict == OriginRule::Verdict::ForeignHost ? "Host"
                                                                                 : "Origin")
                                 << " (Host ";
        line.quote() << attempt.hosts;
        line.noquote() << ", Origin ";
        line.quote() << attempt.origins;
        line.noquote() << "); further refusals from this address are counted, not logged";
    }
    if (lastLogged)
        qWarning() << "OriginGuard: refused" << MaxLoggedPeers
                   << "addresses; refusals from further addresses are counted, not logged";
}
