#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

class GLinkConnection;
class GLinkTransportTcp;
class QThread;

// The base unit's G-link server built from the link library's own base-side
// parts (the simulator's "library mode"): every accepted TCP connection is
// handed to an accepting GLinkTransportTcp in a thread of its own, and one
// GLinkConnection per remote id queues and sends what goes to that remote.
// A remote's INIT is answered with INITACK (code and text set here); every
// received message is recorded. Unlike the simulator's own server it has no
// codec of its own, so it checks the library against itself, not against the
// protocol; it is meant to exercise the library's base side.
//
// Lives in the thread that creates it (its connections with it); each
// transport lives in its own thread, which ends with its connection.
class LibraryServer : public QTcpServer
{
    Q_OBJECT
public:
    // One received message body.
    struct Received
    {
        quint16 remoteId = 0;
        quint8 msgId = 0;
        QByteArray body;
    };

    // `baseId` is the id the transports give themselves.
    explicit LibraryServer(quint16 baseId = 0, QObject* parent = nullptr);
    // Ends every transport's thread and waits for it.
    ~LibraryServer() override;

    // The INITACK that answers every INIT (code 0 by default).
    void setInitAck(quint16 code, const QByteArray& text = QByteArray());

    // Hands a message to the remote's connection (sent now or queued there).
    // False when the remote has never sent INIT.
    bool sendToRemote(quint16 remoteId, quint8 msgId, const QByteArray& body, bool prepend = false);

    QList<Received> received() const { return m_received; }
    // The remote's connection, or null before its first INIT.
    GLinkConnection* connection(quint16 remoteId) const { return m_connections.value(remoteId); }
    // Transports whose connection is up (accepted and not yet closed).
    int transportCount() const { return m_transports.size(); }

signals:
    // A remote sent INIT and has been answered.
    void remoteInitialised(quint16 remoteId);
    void messageReceived(quint16 remoteId, quint8 msgId, const QByteArray& body);
    // The remote acknowledged the message with this reference number.
    void messageAcknowledged(quint16 remoteId, quint32 refNr);
    // A TCP connection of that remote has ended.
    void remoteClosed(quint16 remoteId);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void remoteSentInit(quint16 remoteId, GLinkTransportTcp* transport);
    void transportClosed(GLinkTransportTcp* transport);

    const quint16 m_baseId;
    quint16 m_initAckCode = 0;
    QByteArray m_initAckText;
    QHash<quint16, GLinkConnection*> m_connections;
    // Each live transport with its thread and the remote id its INIT gave
    // (-1 before INIT).
    struct TransportEntry
    {
        QThread* thread = nullptr;
        int remoteId = -1;
    };
    QHash<GLinkTransportTcp*, TransportEntry> m_transports;
    // The transport each connection currently holds.
    QHash<quint16, GLinkTransportTcp*> m_currentTransport;
    QList<Received> m_received;
};
