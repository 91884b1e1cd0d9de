#pragma once

#include "glinktransportbase.h"

#include <QAbstractSocket>
#include <QHostAddress>

class QTcpSocket;
class QThread;
class QTimer;

// One G-link connection over TCP, in one of two forms:
// - client form (the remote unit): connects to the base unit, retrying every
//   1000 ms after a failed attempt of up to 4000 ms, for as long as it lives;
// - accepting form (a base-unit program): wraps a connection a server has
//   accepted and waits for the remote's INIT.
// Once connected it sends a heartbeat 250 ms after the last received data,
// and drops the connection after 4000 ms without received data, 4000 ms
// after a sent message without its acknowledgement, on a corrupt frame, or
// on an INITACK that asks for a new connection. A closed transport is not
// reused: closedConnection and finished come once, and the owner makes a new
// one. Peers outside what HostSeam::isAllowedPeer allows are never contacted
// nor served.
// Lives in a thread of its own: created without a parent, moved, and
// started through the thread's started() -> run().
class GLinkTransportTcp : public GLinkTransportBase
{
    Q_OBJECT
public:
    static constexpr quint16 BaseUnitPort = 1147;
    static constexpr int ConnectRetryMs = 1000;
    static constexpr int ConnectWaitMs = 4000;
    static constexpr int HeartbeatMs = 250;
    static constexpr int ReceiveTimeoutMs = 4000;
    static constexpr int AckTimeoutMs = 4000;

    // Client form. The remote unit passes HostSeam::baseUnitAddress(),
    // BaseUnitPort, its own id, a null configuration and the tag store.
    GLinkTransportTcp(const QHostAddress& address, quint16 port, quint16 localId,
                      Configuration* config, TagDatabase* tagDatabase, QObject* parent = nullptr);
    // Accepting form, for a connection a server has accepted. Builds the
    // application checksum list in the constructing thread.
    GLinkTransportTcp(qintptr socketDescriptor, quint16 localId, Configuration* config,
                      TagDatabase* tagDatabase, QObject* parent = nullptr);
    // Deleted in its own thread or after that thread has ended.
    ~GLinkTransportTcp() override;

    void moveToThread(QThread* thread);

signals:
    // Client form: the connection is up (`p` this transport), or, once after
    // the first failed attempt of a series, `p` null. Accepting form: an
    // INIT arrived from `remoteId`.
    void newConnection(quint16 remoteId, GLinkTransportTcp* p);
    // The connection has ended (after closedConnection); connect it to the
    // thread's quit().
    void finished();

public slots:
    void run() override;
    void send(quint16 remoteId, quint8 msgId, const QByteArray& message, quint32 refNr) override;
    void readyRead();
    void disconnected();

private slots:
    void commTimeout();
    void threadFinished();
    void connectLink();
    void tcpError(QAbstractSocket::SocketError socketError);

protected:
    bool handleInitMsg() override;
    bool handleAck() override;
    void handleInitAckMsg() override;
    bool sendMsg(QByteArray& frame) override;
    void handleCrcError() override;

private:
    bool isAcceptingForm() const;
    void takeOverDescriptor();
    void connectToBaseUnit();
    void sendWithoutDelay();
    void failedAttempt();
    void setCableStatus();
    void restartReceiveTimers();
    void stopTimers();

    QHostAddress m_hostAddr;
    quint16 m_hostPort = 0;
    QTcpSocket* m_socket = nullptr;
    qintptr m_socketDescriptor = -1;
    quint32 m_socketFailCount = 0;
    quint32 m_connectTryCount = 0;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_heartbeatTimer = nullptr;
    QTimer* m_timeoutTimer = nullptr;
    QTimer* m_ackTimeoutTimer = nullptr;
    // The connection is up and its end has not been reported yet: the
    // socket may signal its end more than once (error, abort, disconnect).
    bool m_isConnectionOpen = false;
};
