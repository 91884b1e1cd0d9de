#include "identityserver.h"

#include "simclock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

IdentityServer::IdentityServer(QObject* parent)
    : QObject(parent)
    , server(new QLocalServer(this))
    , repeatTimer(new QTimer(this))
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &IdentityServer::accept);
    connect(repeatTimer, &QTimer::timeout, this, [this] { send(repeatText); });
}

qint64 IdentityServer::monotonicMs()
{
    return SimClock::monotonicMs();
}

bool IdentityServer::listen(const QString& name)
{
    server->close();
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        error = server->errorString();
        return false;
    }
    error.clear();
    return true;
}

void IdentityServer::stopListening()
{
    server->close();
}

bool IdentityServer::isListening() const
{
    return server->isListening();
}

QString IdentityServer::fullServerName() const
{
    return server->fullServerName();
}

int IdentityServer::connectionCount() const
{
    return connections.size();
}

void IdentityServer::accept()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connections.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            connections.removeAll(socket);
            socket->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
        // Texts may have come with the connection.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void IdentityServer::readFrom(QLocalSocket* socket)
{
    const QByteArray text = socket->readAll();
    if (text.isEmpty())
        return;
    records.append({ monotonicMs(), text });
    emit textReceived(text);
}

int IdentityServer::send(const QByteArray& text)
{
    int sent = 0;
    for (QLocalSocket* socket : qAsConst(connections)) {
        if (socket->state() != QLocalSocket::ConnectedState)
            continue;
        socket->write(text);
        socket->flush();
        ++sent;
    }
    emit textSent(text, sent);
    return sent;
}

int IdentityServer::sendTogether(const QList<QByteArray>& texts)
{
    QByteArray joined;
    for (const QByteArray& text : texts)
        joined += text;
    return send(joined);
}

void IdentityServer::startRepeating(const QByteArray& text, int periodMs)
{
    repeatText = text;
    repeatTimer->start(periodMs);
}

void IdentityServer::stopRepeating()
{
    repeatTimer->stop();
}

void IdentityServer::closeConnections()
{
    // disconnected() takes each out of the list, possibly at once.
    const QList<QLocalSocket*> open = connections;
    for (QLocalSocket* socket : open)
        socket->disconnectFromServer();
}

QList<QByteArray> IdentityServer::texts() const
{
    QList<QByteArray> all;
    for (const Received& record : records)
        all.append(record.text);
    return all;
}
