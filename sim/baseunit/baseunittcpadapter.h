#pragma once

#include <QObject>

class BaseUnitSession;
class QTcpSocket;

// Carries one session over one accepted TCP socket: received bytes go to the
// session, each of its writes becomes one socket write (flushed at once, with
// Nagle off, so split frames leave as separate segments), its close and abort
// requests end the socket, and the socket's end ends the session. Takes
// ownership of the socket. Lives in the thread of the socket.
class BaseUnitTcpAdapter : public QObject
{
    Q_OBJECT
public:
    BaseUnitTcpAdapter(QTcpSocket* socket, BaseUnitSession* session, QObject* parent = nullptr);

private:
    QTcpSocket* const socket;
    BaseUnitSession* const session;
};
