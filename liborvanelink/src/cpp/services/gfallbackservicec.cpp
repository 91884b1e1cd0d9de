#include "gfallbackservicec.h"

#include "fallbackblock.h"

#include <QDebug>

GfallbackServiceC::GfallbackServiceC(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}

void GfallbackServiceC::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    if (!isInternalTransportAck(fromLink, messageClass))
        return;
    QMetaObject::invokeMethod(this, "readData_", Qt::QueuedConnection, Q_ARG(QByteArray, data));
}

void GfallbackServiceC::readData_(QByteArray data)
{
    switch (FallbackBlock::kindOf(data)) {
    case FallbackBlock::PayloadKind::Request:
        nextBlockRequested();
        break;
    case FallbackBlock::PayloadKind::Ignored:
        break;
    case FallbackBlock::PayloadKind::Block:
        blockReceived(data);
        break;
    }
}

void GfallbackServiceC::fallbackTx(quint16 remoteId, const QByteArray& data)
{
    Q_UNUSED(remoteId)
    // An empty frame would leave the sending side waiting for a request that
    // never comes; a longer one does not fit the 16-bit remaining length.
    if (data.isEmpty() || data.size() > FallbackBlock::MaxFrameBytes) {
        qDebug() << "GfallbackServiceC::fallbackTx() dropped a frame of" << data.size() << "bytes";
        return;
    }
    const bool isAck = FallbackBlock::isAcknowledgementFrame(data);
    if (m_linkState.linkStatus == FREE) {
        m_linkState.linkStatus = isAck ? BUSY_ACK : BUSY_MSG;
        m_linkState.txData = data;
        sendDataBlock(m_linkState.txData);
        if (m_linkState.linkStatus == BUSY_MSG && m_linkState.txData.isEmpty())
            m_linkState.linkStatus = BUSY_MSG_LAST_BLOCK;
        return;
    }
    if (isAck) {
        if (m_linkState.ack.isEmpty())
            m_linkState.ack = data;
    } else if (m_linkState.txData.isEmpty()) {
        m_linkState.txData = data;
    }
}

void GfallbackServiceC::nextBlockRequested()
{
    if (!m_linkState.ack.isEmpty() && m_linkState.linkStatus != BUSY_MSG) {
        m_linkState.linkStatus = BUSY_ACK;
        sendDataBlock(m_linkState.ack);
    } else if (m_linkState.txData.isEmpty()) {
        m_linkState.linkStatus = FREE;
    } else {
        m_linkState.linkStatus = BUSY_MSG;
        sendDataBlock(m_linkState.txData);
        if (m_linkState.txData.isEmpty())
            m_linkState.linkStatus = BUSY_MSG_LAST_BLOCK;
    }
}

void GfallbackServiceC::blockReceived(const QByteArray& block)
{
    const FallbackBlock::Taken taken = FallbackBlock::takeBlock(block, m_rxData);
    if (taken.surplus > 0)
        qDebug() << "Discarding message tail. length" << taken.surplus << "bytes.";
    if (taken.complete) {
        const QByteArray message = m_rxData;
        m_rxData.clear();
        emit fallbackRx(PeerId, message);
    } else if (m_rxData.size() > FallbackBlock::MaxFrameBytes) {
        // No frame is this long: a faulty peer's blocks that never complete.
        // Keeping them would let the buffer grow without end.
        qDebug() << "GfallbackServiceC discarding" << m_rxData.size()
                 << "gathered bytes: longer than any frame";
        m_rxData.clear();
    }
}

void GfallbackServiceC::sendDataBlock(QByteArray& data)
{
    if (data.isEmpty()) {
        qDebug() << "GfallbackServiceC::sendDataBlock() called for empty data!";
        return;
    }
    emit readyReadFromService(FallbackBlock::cutBlock(data), Internal, serviceId, MessageClass);
}
