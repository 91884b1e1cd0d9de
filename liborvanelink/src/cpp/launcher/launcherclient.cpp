#include "launcherclient.h"

#include "launchermessage.h"

#include <QDebug>

namespace {
const QString HeartbeatCommand = QStringLiteral("heartbeat");
} // namespace

LauncherClient::LauncherClient(QString serverId, QObject* parent)
    : QObject(parent)
    , localSocket(new QLocalSocket(this))
    , serverId(std::move(serverId))
{
    connect(localSocket, SIGNAL(readyRead()), this, SLOT(read()));
    connect(localSocket, SIGNAL(error(QLocalSocket::LocalSocketError)), this,
            SLOT(printError(QLocalSocket::LocalSocketError)));
    connectToServer(this->serverId);
}

void LauncherClient::connectToServer(QString name)
{
    localSocket->abort();
    localSocket->connectToServer(name, QIODevice::ReadWrite);
}

void LauncherClient::close()
{
    localSocket->close();
}

void LauncherClient::sendMessage(QString message)
{
    localSocket->write(message.toUtf8());
    localSocket->flush();
}

void LauncherClient::read()
{
    // Everything buffered is handled now: data left behind would not raise
    // another readyRead().
    while (localSocket->bytesAvailable() > 0) {
        const LauncherMessage message(LauncherMessage::takeText(localSocket));
        if (message.getCommand() == HeartbeatCommand)
            sendMessage(LauncherMessage(HeartbeatCommand, message.getData()).getMessage());
        emit messageReceived(message.getCommand(), message.getData());
    }
}

void LauncherClient::printError(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::PeerClosedError:
        break;
    case QLocalSocket::ServerNotFoundError:
        qWarning() << "The server" << serverId << "was not found.";
        break;
    case QLocalSocket::ConnectionRefusedError:
        qWarning() << "The connection to the server" << serverId << "was refused.";
        break;
    default:
        qWarning() << "An error occurred:" << localSocket->errorString();
        break;
    }
}
