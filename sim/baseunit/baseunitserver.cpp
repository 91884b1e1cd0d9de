#include "baseunitserver.h"

#include "baseunitsession.h"
#include "baseunittcpadapter.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr int LoopbackPrefixLength = 8;
} // namespace

BaseUnitServer::BaseUnitServer(QObject* parent)
    : BaseUnitServer(std::make_shared<BaseUnitScript>(), parent)
{
}

BaseUnitServer::BaseUnitServer(std::shared_ptr<BaseUnitScript> script, QObject* parent)
    : BaseUnitSessionHost(std::move(script), parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &BaseUnitServer::accept);
}

BaseUnitServer::~BaseUnitServer() = default;

bool BaseUnitServer::isLoopback(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol
        && address.isInSubnet(QHostAddress(QHostAddress::LocalHost), LoopbackPrefixLength);
}

bool BaseUnitServer::listen(const QHostAddress& address, quint16 port)
{
    if (!isLoopback(address)) {
        error = QStringLiteral("address %1 refused: only 127.0.0.0/8 is served")
                    .arg(address.toString());
        return false;
    }
    if (server->isListening())
        server->close();
    if (!server->listen(address, port)) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(server->errorString());
        return false;
    }
    error.clear();
    lastAddress = server->serverAddress();
    lastPort = server->serverPort();
    return true;
}

void BaseUnitServer::stopListening()
{
    server->close();
}

bool BaseUnitServer::resumeListening()
{
    if (lastAddress.isNull()) {
        error = QStringLiteral("never listened");
        return false;
    }
    return server->isListening() || listen(lastAddress, lastPort);
}

bool BaseUnitServer::isListening() const
{
    return server->isListening();
}

QHostAddress BaseUnitServer::address() const
{
    return server->serverAddress();
}

quint16 BaseUnitServer::port() const
{
    return server->serverPort();
}

BaseUnitSession* BaseUnitServer::session() const
{
    return all.isEmpty() ? nullptr : all.last();
}

int BaseUnitServer::openSessionCount() const
{
    int count = 0;
    for (const BaseUnitSession* each : all) {
        if (each->isOpen())
            ++count;
    }
    return count;
}

void BaseUnitServer::closeAll()
{
    for (BaseUnitSession* each : all) {
        if (each->isOpen())
            each->close();
    }
}

void BaseUnitServer::abortAll()
{
    for (BaseUnitSession* each : all) {
        if (each->isOpen())
            each->abort();
    }
}

void BaseUnitServer::accept()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QString name = QStringLiteral("tcp %1:%2")
                                 .arg(socket->peerAddress().toString())
                                 .arg(socket->peerPort());
        auto* session = new BaseUnitSession(BaseUnitSession::Carrier::Tcp, shared, name, this);
        adopt(session);
        new BaseUnitTcpAdapter(socket, session, session);
    }
}
