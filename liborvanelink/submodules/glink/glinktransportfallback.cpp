#include "glinktransportfallback.h"

#include <QDebug>
#include <QThread>

namespace {
constexpr quint16 FallbackLocalId = 0;
} // namespace

GLinkTransportFallback::GLinkTransportFallback(Configuration* config, TagDatabase* tagDatabase,
                                               QObject* parent)
    : GLinkTransportBase(FallbackLocalId, config, tagDatabase, parent)
{
}

void GLinkTransportFallback::moveToThread(QThread* thread)
{
    QObject::moveToThread(thread);
}

void GLinkTransportFallback::run() { }

void GLinkTransportFallback::send(quint16 remoteId, quint8 msgId, const QByteArray& message,
                                  quint32 refNr)
{
    // The tunnel may have lost the frame or its acknowledgement: a new
    // message replaces the one in flight rather than waiting for it. A late
    // acknowledgement with the same msgId then counts for the new one.
    forgetMessageInFlight();
    m_txPeerId = remoteId;
    if (!send_(remoteId, msgId, message, refNr))
        qDebug() << "GLinkTransportFallback::send_() failed" << remoteId << "msgId:" << msgId
                 << "refNr:" << refNr << "size:" << message.size();
}

bool GLinkTransportFallback::sendMsg(QByteArray& frame)
{
    GLinkTransportBase::sendMsg(frame);
    emit dataToServiceLayer(m_txPeerId, frame);
    return true;
}

void GLinkTransportFallback::dataFromServiceLayer(quint16 remoteId, const QByteArray& data)
{
    // A half frame from one peer cannot be completed by another's bytes.
    if (remoteId != m_rxPeerId
        && !(m_incomingData.isEmpty() && m_headerData.isEmpty() && m_payloadData.isEmpty()
             && m_crcData.isEmpty()))
        discardReceivedData();
    m_rxPeerId = remoteId;
    m_incomingData.append(data);
    parseStream();
}

bool GLinkTransportFallback::handleInitMsg()
{
    const bool verdict = GLinkTransportBase::handleInitMsg();
    emit newConnection(m_rxPeerId);
    return verdict;
}

void GLinkTransportFallback::handleInitAckMsg() { }

void GLinkTransportFallback::handleFallbackDeInit()
{
    const quint16 peer = m_rxPeerId;
    emit closedConnection(peer);
    if (m_txPeerId == peer && isMessageInFlight()) {
        // The peer has left the tunnel: its acknowledgement will not come.
        forgetMessageInFlight();
        emit messageSent(peer, m_txMsgRef, this);
    }
}

void GLinkTransportFallback::close(quint16 remoteId)
{
    m_rxPeerId = remoteId;
    handleFallbackDeInit();
}

void GLinkTransportFallback::linkDown()
{
    reportLinkDown();
}

void GLinkTransportFallback::handleCrcError()
{
    reportLinkDown();
}

void GLinkTransportFallback::reportLinkDown()
{
    forgetMessageInFlight();
    emit closedConnection(m_txPeerId);
}

// The tunnel carries no heartbeats.
void GLinkTransportFallback::sendHeartbeat() { }
