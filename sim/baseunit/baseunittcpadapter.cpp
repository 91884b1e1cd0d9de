/*
 * Joins a socket and a session by signals in both directions and then opens the session.
 */
#include "baseunittcpadapter.h"

#include "baseunitsession.h"

#include <QTcpSocket>

BaseUnitTcpAdapter::BaseUnitTcpAdapter(QTcpSocket* tcpSocket, BaseUnitSession* tcpSession,
                                       QObject* parent)
    : QObject(parent)
    , socket(tcpSocket)
    , session(tcpSession)
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this,
            [this] { session->receiveBytes(socket->readAll()); });
    connect(socket, &QTcpSocket::disconnected, session, &BaseUnitSession::carrierClosed);
    connect(session, &BaseUnitSession::writeRequested, this, [this](const QByteArray& bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(bytes);
        socket->flush();
    });
    connect(session, &BaseUnitSession::closeRequested, this, [this](bool abort) {
        if (abort)
            socket->abort();
        else
            socket->disconnectFromHost();
        // disconnectFromHost() may finish later, and then the disconnected signal reports the end.
        // A socket that was already unconnected emits nothing, so the end is reported here; the
        // session announces it just once.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            session->carrierClosed();
    });
    // Last, so that writes made while opening already reach the socket.
    session->open();
}
