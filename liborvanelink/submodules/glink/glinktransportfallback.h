#pragma once

#include "glinktransportbase.h"

class QThread;

// Carries G-link frames through the microcontroller when TCP is down: each
// finished frame goes to the G-fallback service by dataToServiceLayer, and
// the service hands received bytes back through dataFromServiceLayer. No
// carrier, timers or heartbeats of its own, and a new message is never
// refused because an earlier one is unacknowledged: the tunnel may lose
// frames, so the owner repeats INIT instead.
// Lives in a thread of its own; the service lives in the service thread, so
// both crossings are queued.
class GLinkTransportFallback : public GLinkTransportBase
{
    Q_OBJECT
public:
    // Local id 0. The remote unit's controller passes null for all three.
    GLinkTransportFallback(Configuration* config, TagDatabase* tagDatabase,
                           QObject* parent = nullptr);

    void moveToThread(QThread* thread);

signals:
    // A finished frame (message or acknowledgement) for peer `remoteId`.
    void dataToServiceLayer(quint16 remoteId, const QByteArray& data);
    // An INIT arrived from that peer (base side).
    void newConnection(quint16 remoteId);
    // Declared for owners that connect it; never emitted.
    void readyRead();

public slots:
    void run() override;
    void send(quint16 remoteId, quint8 msgId, const QByteArray& message, quint32 refNr) override;
    // Received bytes, in order, from peer `remoteId`; pieces of any size.
    void dataFromServiceLayer(quint16 remoteId, const QByteArray& data);
    // The tunnel is down: the message in flight is forgotten and the link
    // reported closed.
    void linkDown();
    // Ends that peer's use of the tunnel as a received FALLBACK_DEINIT does.
    void close(quint16 remoteId);

private slots:
    void sendHeartbeat() override;

protected:
    bool handleInitMsg() override;
    void handleInitAckMsg() override;
    bool sendMsg(QByteArray& frame) override;
    void handleCrcError() override;
    void handleFallbackDeInit() override;

private:
    void reportLinkDown();
};
