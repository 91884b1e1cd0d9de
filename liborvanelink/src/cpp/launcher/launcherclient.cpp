#include "launcherclient.h"

#include "launchermessage.h"
#include "launcherprotocol.h"
#include "sockettext.h"

#include <QDebug>
#include <QTimer>

#include <utility>

using LauncherProtocol::HeartbeatCommand;

LauncherClient::LauncherClient(QString serverId, QObject* parent)
    : QObject(parent)
    , localSocket(new QLocalSocket(this))
    , serverId(std::move(serverId))
{
    connect(localSocket, SIGNAL(readyRead()), this, SLOT(read()));
    connect(localSocket, SIGNAL(error(QLocalSocket::LocalSocketError)), this,
            SLOT(printError(QLocalSocket::LocalSocketError)));
    connect(localSocket, &QLocalSocket::bytesWritten, this, [this] {
        if (localSocket->bytesToWrite() == 0)
            releaseWrittenWaiters();
    });
    connect(localSocket, &QLocalSocket::stateChanged, this,
            [this](QLocalSocket::LocalSocketState state) {
                if (state != QLocalSocket::ConnectedState)
                    releaseWrittenWaiters();
            });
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

void LauncherClient::whenWritten(QObject* context, std::function<void()> done)
{
    writtenWaiters.append({ context, std::move(done) });
    if (localSocket->state() != QLocalSocket::ConnectedState || localSocket->bytesToWrite() == 0)
        QTimer::singleShot(0, this, &LauncherClient::releaseWrittenWaiters);
}

void LauncherClient::releaseWrittenWaiters()
{
    const QList<WrittenWaiter> waiters = std::exchange(writtenWaiters, {});
    for (const WrittenWaiter& waiter : waiters) {
        if (waiter.context)
            waiter.done();
    }
}

void LauncherClient::read()
{
    // Everything buffered is handled now: data left behind would not raise
    // another readyRead().
    while (localSocket->bytesAvailable() > 0) {
        const LauncherMessage message(SocketText::takeOne(localSocket));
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
