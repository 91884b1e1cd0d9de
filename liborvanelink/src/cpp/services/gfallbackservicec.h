#pragma once

#include "servicebase.h"

#include <QByteArray>

// Internal-link service 5: tunnels whole G-link frames through the
// microcontroller, which relays them over the C-link while the G-link's TCP
// connection is down. Frames of the fallback transport are cut into blocks
// (fallbackblock.h) and sent one at a time as the microcontroller asks for
// them, acknowledgement frames ahead of a waiting message frame but never in
// the middle of one; the blocks the microcontroller delivers are put back
// together into messages for the fallback transport.
// Lives in the service thread, as a child of the service layer; the fallback
// transport reaches fallbackTx queued, and fallbackRx reaches it queued. Its
// state is touched only in the service thread.
class GfallbackServiceC : public ServiceBase
{
    Q_OBJECT
public:
    // The sending side.
    enum LinkStatus {
        FREE = 0, // nothing in transfer
        BUSY_ACK = 1, // an acknowledgement frame was sent; the next request is awaited
        BUSY_MSG = 2, // a message frame has blocks left, or its next block is awaited
        BUSY_MSG_LAST_BLOCK
        = 3 // a message frame's last block was sent; the next request is awaited
    };
    Q_ENUM(LinkStatus)

    struct LinkState
    {
        LinkStatus linkStatus = FREE;
        // The unsent rest of the message frame in transfer, or the one
        // message frame waiting to be sent.
        QByteArray txData;
        // The one acknowledgement frame waiting to be sent.
        QByteArray ack;
    };

    static constexpr quint8 MessageClass = MSG_CLASS_TRANSP_ACK;
    // The tunnel serves one peer: the id of every received message.
    static constexpr quint16 PeerId = 0;

    // The service layer passes itself and SERV_ID_GFALLBACK.
    GfallbackServiceC(QObject* parent, serviceId_T serviceId);

    // Checks link and class, then works on the payload from the service
    // thread's event loop, after the transport layer's receive path returned.
    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

    LinkStatus linkStatus() const { return m_linkState.linkStatus; }

signals:
    // One received message, whole; remoteId is always PeerId.
    void fallbackRx(quint16 remoteId, const QByteArray& data);

public slots:
    // One G-link frame to send; remoteId is not used. The frame leaves at
    // once when nothing is in transfer; otherwise it waits in its slot (one
    // acknowledgement frame, one message frame) or, the slot taken, is lost.
    void fallbackTx(quint16 remoteId, const QByteArray& data);

private slots:
    void readData_(QByteArray data);

private:
    // Sends the next block of `data` and removes its data bytes from it.
    void sendDataBlock(QByteArray& data);
    void nextBlockRequested();
    void blockReceived(const QByteArray& block);

    QByteArray m_rxData; // the message being put together from received blocks
    LinkState m_linkState;
};
