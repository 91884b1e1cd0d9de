#include "jsoninterfacewebsocketserver.h"

#include "jsoneventcodec.h"
#include "originguard.h"
#include "orvanelinkjsoninterface.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
const QString LocalHost = QStringLiteral("127.0.0.1");
} // namespace

JsonInterfaceWebSocketServer::JsonInterfaceWebSocketServer(OrvaneLink* facade, QString host,
                                                           quint16 port, int interval,
                                                           OriginGuard* guard, QObject* parent)
    : QObject(parent)
    , m_guard(guard)
    , m_jsonInterface(new OrvaneLinkJsonInterface(facade, unsigned(interval), this))
    , m_server(new QWebSocketServer(QStringLiteral("OrvaneLinkWebSocketServer"),
                                    QWebSocketServer::NonSecureMode, this))
{
    connect(m_jsonInterface, &OrvaneLinkJsonInterface::sendMessage, this,
            &JsonInterfaceWebSocketServer::sendMsg);
    // No more handshakes wait to be taken than clients may be kept.
    m_server->setMaxPendingConnections(MaxClients);
    const QHostAddress address(host.isEmpty() ? LocalHost : host);
    if (!m_server->listen(address, port)) {
        qCritical() << "JsonInterfaceWebSocketServer failed listening on" << host << "port" << port;
        return;
    }
    qInfo() << "JsonInterfaceWebSocketServer listening on" << address.toString() << "port"
            << m_server->serverPort();
    connect(m_server, &QWebSocketServer::newConnection, this,
            &JsonInterfaceWebSocketServer::onNewConnection);
    connect(m_server, &QWebSocketServer::closed, this, &JsonInterfaceWebSocketServer::closed);
}

bool JsonInterfaceWebSocketServer::addPeriodicData(QString tagName, bool trigger)
{
    return m_jsonInterface->addPeriodicData(tagName, trigger);
}

bool JsonInterfaceWebSocketServer::admitted(const QWebSocket* client) const
{
    OriginGuard::Attempt attempt;
    attempt.channel = OriginGuard::Channel::WebSocket;
    attempt.listenerPort = m_server->serverPort();
    const QNetworkRequest& request = client->request();
    if (request.hasRawHeader("Host"))
        attempt.hosts.append(request.rawHeader("Host"));
    // Of a repeated Origin the request keeps the first and origin() the
    // last: both are judged.
    if (request.hasRawHeader("Origin"))
        attempt.origins.append(request.rawHeader("Origin"));
    const QByteArray origin = client->origin().toUtf8();
    if (!origin.isEmpty() && !attempt.origins.contains(origin))
        attempt.origins.append(origin);
    attempt.peer = client->peerAddress();
    return m_guard->admit(attempt);
}

void JsonInterfaceWebSocketServer::onNewConnection()
{
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        // Refused before anything it sends is read: its messages never
        // reach the message layer.
        if (!admitted(client)) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("Invalid origin"));
            client->deleteLater();
            continue;
        }
        if (m_clients.size() >= MaxClients) {
            qWarning() << "JsonInterfaceWebSocketServer: refused a client, already" << MaxClients;
            client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("Too many clients"));
            client->deleteLater();
            continue;
        }
        client->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
        client->setMaxAllowedIncomingFrameSize(MaxMessageBytes);
        connect(client, &QWebSocket::textMessageReceived, this,
                &JsonInterfaceWebSocketServer::processTextMessage);
        connect(client, &QWebSocket::binaryMessageReceived, this,
                &JsonInterfaceWebSocketServer::processBinaryMessage);
        connect(client, &QWebSocket::disconnected, this,
                &JsonInterfaceWebSocketServer::socketDisconnected);
        m_clients.append(client);
        m_rates[client].window.start();
        m_jsonInterface->sendProcessData();
    }
}

void JsonInterfaceWebSocketServer::processTextMessage(QString message)
{
    qDebug() << "JsonInterfaceWebSocketServer::processTextMessage" << message;
    handle(qobject_cast<QWebSocket*>(sender()), message);
}

void JsonInterfaceWebSocketServer::processBinaryMessage(QByteArray message)
{
    qDebug() << "JsonInterfaceWebSocketServer::processBinaryMessage" << message;
    const int end = message.indexOf('\0');
    handle(qobject_cast<QWebSocket*>(sender()),
           QString::fromUtf8(end < 0 ? message : message.left(end)));
}

void JsonInterfaceWebSocketServer::handle(QWebSocket* client, const QString& message)
{
    if (!client || !m_clients.contains(client) || !withinRate(client))
        return;
    const QByteArray reply = m_jsonInterface->processMessage(message);
    if (!reply.isEmpty())
        sendTo(client, QString::fromUtf8(reply));
}

bool JsonInterfaceWebSocketServer::withinRate(QWebSocket* client)
{
    ClientRate& rate = m_rates[client];
    if (rate.window.elapsed() >= RateWindowMs) {
        const bool flooded = rate.messages > MaxMessagesPerWindow;
        rate.floodedWindows = flooded ? rate.floodedWindows + 1 : 0;
        rate.window.start();
        rate.messages = 0;
        rate.warned = false;
    }
    ++rate.messages;
    if (rate.messages <= MaxMessagesPerWindow)
        return true;
    if (rate.floodedWindows + 1 >= MaxFloodedWindows) {
        qWarning() << "JsonInterfaceWebSocketServer: closed a client that keeps flooding";
        client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("Too many messages"));
        return false;
    }
    if (!rate.warned) {
        rate.warned = true;
        const QString warning = QStringLiteral(
            "JsonInterfaceWebSocketServer: too many messages, the rest of this second is dropped");
        qWarning().noquote() << warning;
        sendTo(client, QString::fromUtf8(JsonEventCodec::error(warning)));
    }
    return false;
}

void JsonInterfaceWebSocketServer::socketDisconnected()
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    qDebug() << "JsonInterfaceWebSocketServer::socketDisconnected" << client;
    if (!client)
        return;
    m_clients.removeAll(client);
    m_rates.remove(client);
    client->deleteLater();
}

void JsonInterfaceWebSocketServer::sendTo(QWebSocket* client, const QString& text)
{
    client->sendTextMessage(text);
    // A client that does not read would otherwise hold the unit's memory.
    if (client->bytesToWrite() > MaxBacklogBytes) {
        qWarning() << "JsonInterfaceWebSocketServer: closed a client that does not read";
        client->abort();
    }
}

void JsonInterfaceWebSocketServer::sendMsg(const QString& msg)
{
    // sendTo may drop a client: walk a copy.
    const QList<QWebSocket*> clients = m_clients;
    for (QWebSocket* client : clients)
        sendTo(client, msg);
}
