/*
 * Accepts TCP connections and runs a GLinkTransportTcp for each in a thread of its own. Signals
 * from the transports are handled in the server's thread, so the maps and the received list are
 * changed there and not in the transport threads. The INIT ties a transport to a remote id and
 * creates or re-attaches that remote's GLinkConnection, which outlives single TCP connections.
 * m_transports holds each transport until its thread ends, while m_currentTransport names the one
 * now serving each remote.
 */
#include "libraryserver.h"

#include "glinkconnection.h"
#include "glinkmessages.h"
#include "glinktransporttcp.h"

#include <QDebug>
#include <QThread>

LibraryServer::LibraryServer(quint16 baseId, QObject* parent)
    : QTcpServer(parent)
    , m_baseId(baseId)
{
}

LibraryServer::~LibraryServer()
{
    close();
    // A connection releases its current transport (deferred, in the
    // transport's thread); every other transport goes when its thread ends.
    qDeleteAll(m_connections);
    m_connections.clear();
    for (const TransportEntry& entry : qAsConst(m_transports)) {
        // wait() must come before the delete, as destroying a running QThread is fatal. The queued
        // finished handler cannot run during this loop, so the map does not change under it.
        entry.thread->quit();
        entry.thread->wait();
        delete entry.thread;
    }
}

void LibraryServer::setInitAck(quint16 code, const QByteArray& text)
{
    m_initAckCode = code;
    m_initAckText = text;
}

bool LibraryServer::sendToRemote(quint16 remoteId, quint8 msgId, const QByteArray& body,
                                 bool prepend)
{
    GLinkConnection* connection = m_connections.value(remoteId);
    if (!connection)
        return false;
    // A connection is kept after its transport closes, so true means queued, not delivered; false
    // means this remote has not sent an INIT yet.
    connection->enqueueMessage(msgId, body, prepend);
    return true;
}

void LibraryServer::incomingConnection(qintptr socketDescriptor)
{
    auto* transport = new GLinkTransportTcp(socketDescriptor, m_baseId, nullptr, nullptr, nullptr);
    auto* thread = new QThread();
    transport->moveToThread(thread);
    connect(thread, &QThread::started, transport, &GLinkTransportTcp::run);
    connect(transport, &GLinkTransportTcp::finished, thread, &QThread::quit);
    // Deferred deletion is carried out as the thread ends.
    connect(thread, &QThread::finished, transport, &QObject::deleteLater);

    connect(transport, &GLinkTransportTcp::newConnection, this,
            [this, transport](quint16 remoteId, GLinkTransportTcp*) {
                remoteSentInit(remoteId, transport);
            });
    connect(transport, &GLinkTransportBase::readyReadFromGLink, this,
            [this](quint16 remoteId, quint8 msgId, const QByteArray& body, GLinkTransportBase*) {
                m_received.append({ remoteId, msgId, body });
                emit messageReceived(remoteId, msgId, body);
            });
    connect(transport, &GLinkTransportBase::messageSent, this,
            [this](quint16 remoteId, quint32 refNr, GLinkTransportBase*) {
                if (GLinkConnection* connection = m_connections.value(remoteId))
                    connection->messageSent(refNr);
                emit messageAcknowledged(remoteId, refNr);
            });
    connect(transport, &GLinkTransportBase::closedConnection, this,
            [this, transport](quint16) { transportClosed(transport); });
    connect(thread, &QThread::finished, this, [this, transport] {
        // take() yields an entry without a thread if the transport is not listed. The finished
        // signal is emitted shortly before the thread has really stopped, hence the wait().
        const TransportEntry entry = m_transports.take(transport);
        if (entry.thread) {
            entry.thread->wait();
            entry.thread->deleteLater();
        }
    });

    // -1 stands for no INIT yet; remoteSentInit() fills in the id.
    m_transports.insert(transport, TransportEntry { thread, -1 });
    thread->start();
}

void LibraryServer::remoteSentInit(quint16 remoteId, GLinkTransportTcp* transport)
{
    auto entry = m_transports.find(transport);
    if (entry == m_transports.end())
        return;
    entry->remoteId = remoteId;

    // Three cases: an unknown remote gets a connection, a known one on a new transport is switched
    // over, and a repeated INIT on the same transport keeps its attachment but is still answered
    // below.
    GLinkConnection* connection = m_connections.value(remoteId);
    if (!connection) {
        connection = new GLinkConnection(remoteId, transport, nullptr, this);
        m_connections.insert(remoteId, connection);
    } else if (m_currentTransport.value(remoteId) != transport) {
        // A new TCP connection of a known remote: drop the old one first, so
        // that a message in flight on it is not waited for on the new one.
        if (m_currentTransport.value(remoteId))
            connection->setGLink(nullptr);
        connection->setGLink(transport);
    }
    m_currentTransport.insert(remoteId, transport);

    qDebug() << "LibraryServer: INIT from remote" << remoteId << "answered with code"
             << m_initAckCode;
    connection->initChannel(transport);
    connection->enqueueMessage(GLINK_MSG_ID_INITACK,
                               GLinkInitAck(m_initAckCode, m_initAckText).serialize());
    emit remoteInitialised(remoteId);
}

void LibraryServer::transportClosed(GLinkTransportTcp* transport)
{
    const auto entry = m_transports.constFind(transport);
    if (entry == m_transports.constEnd() || entry->remoteId < 0)
        return;
    const auto remoteId = static_cast<quint16>(entry->remoteId);
    // A late close must not detach a successor: if remote 7 has moved from transport A to B, the
    // close of A finds B listed and leaves it attached.
    if (m_currentTransport.value(remoteId) == transport) {
        m_currentTransport.remove(remoteId);
        if (GLinkConnection* connection = m_connections.value(remoteId))
            connection->setGLink(nullptr);
    }
    emit remoteClosed(remoteId);
}
