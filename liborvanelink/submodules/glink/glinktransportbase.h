#pragma once

#include "glinkheader.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class Configuration;
class TagDatabase;

// The carrier-independent half of a G-link transport: reassembles frames from
// the received byte stream, checks their CRCs, acknowledges every received
// message, dispatches by type and id, keeps at most one outgoing message
// unacknowledged, sends heartbeats on request of the transport, and carries
// the base-unit side of the INIT check.
//
// Every transport lives in a thread of its own and nothing in it is locked:
// other threads reach it only by queued invocation of `send` (and `close` on
// the fallback transport) by name, and through its signals.
class GLinkTransportBase : public QObject
{
    Q_OBJECT
public:
    // m_expectedAck while no message is in flight.
    static constexpr quint16 NoMessageInFlight = 0xFFFF;
    static constexpr int HeartbeatBodyBytes = 4;

    GLinkTransportBase(quint16 localId, Configuration* config, TagDatabase* tagDatabase,
                       QObject* parent = nullptr);

    // Whether a sent message still awaits its acknowledgement.
    bool isMessageInFlight() const { return m_expectedAck != NoMessageInFlight; }

protected:
    // The carrier-specific hooks. The virtual functions are declared in a
    // fixed order (these hooks, then run, send, sendHeartbeat): the order of
    // the table a base-unit program built against this library relies on.

    // An INIT arrived (body in m_payloadData). Transports call the base's
    // definition first: it is the base-unit side's check, and sets both peer
    // ids to the INIT's remote id. Returns the verdict.
    virtual bool handleInitMsg() = 0;
    // An acknowledgement arrived (header in m_rxHeader). Returns true for the
    // awaited acknowledgement, which also emits messageSent, and for the
    // acknowledgement of an outstanding heartbeat.
    virtual bool handleAck();
    // An INITACK arrived (body in m_payloadData); it is passed on afterwards.
    virtual void handleInitAckMsg() = 0;
    // Appends the frame CRC; transports extend it to put the frame on their
    // carrier and return whether the carrier took all of it.
    virtual bool sendMsg(QByteArray& frame);
    // A header or frame failed its CRC; the unparsed bytes are already gone.
    virtual void handleCrcError() = 0;
    // A FALLBACK_DEINIT arrived (before it is acknowledged).
    virtual void handleFallbackDeInit();

signals:
    // The connection to that peer is gone.
    void closedConnection(quint16 remoteId);
    // A received message body (INIT, INITACK and ids 3 to 8), with the
    // transport itself as `channel`.
    void readyReadFromGLink(quint16 remoteId, quint8 msgId, QByteArray data,
                            GLinkTransportBase* channel);
    // The message in flight was acknowledged (or given up by the fallback
    // transport); `refNr` is the caller's number given to `send`.
    void messageSent(quint16 remoteId, quint32 refNr, GLinkTransportBase* self);
    // Declared for owners that connect it; nothing emits it.
    void error(QString error);

public slots:
    // Entered through the transport thread's started().
    virtual void run() = 0;
    // Sends one message (at most one in flight; refused otherwise).
    virtual void send(quint16 remoteId, quint8 msgId, const QByteArray& message, quint32 refNr) = 0;

protected slots:
    // Sends a HEARTBEAT unless one is out and unacknowledged.
    virtual void sendHeartbeat();

protected:
    // Consumes m_incomingData (transports append received bytes first).
    void parseStream();
    // The common send path: false, with nothing sent, while a message is in
    // flight or when the carrier refuses the frame.
    bool send_(quint16 remoteId, quint8 msgId, const QByteArray& data, quint32 refNr);
    void sendAck();
    void handleMsgHeader();
    void processMessage();
    // Puts a header for msgId in front of the body in `data`.
    void addHeader(QByteArray& data, quint8 msgId);
    // Forgets the message in flight without reporting it.
    void forgetMessageInFlight() { m_expectedAck = NoMessageInFlight; }
    // Drops the frame being assembled and every unparsed byte.
    void discardReceivedData();

    // Base-unit side of the INIT check.
    bool isRuPaired(quint16 remoteId);
    bool isBuId(quint16 baseId);
    bool getAppChecksum(QByteArray& checksum);
    void populateChecksumList();

    const quint16 m_localId;
    quint16 m_txPeerId = 0;
    quint16 m_rxPeerId = 0;
    quint32 m_txMsgRef = 0;
    quint16 m_expectedAck = NoMessageInFlight;
    QByteArray m_incomingData;
    QByteArray m_headerData;
    QByteArray m_payloadData;
    QByteArray m_crcData;
    quint16 m_payloadSize = 0;
    GLinkHeader m_rxHeader;
    const Configuration* const m_config;
    const TagDatabase* const m_tagDatabase;
    bool m_isHeartbeatSent = false;
    QMap<QString, QByteArray> m_checksumList;

private:
    // The directories of the remote unit's applications ("target" "ru",
    // "type" "user") below the installation's "Applications" directory, in
    // a fixed order (sorted manifest paths).
    static QStringList remoteApplicationDirectories();
    // Moves up to `wanted` bytes from the front of m_incomingData to `to`.
    void takeIncoming(QByteArray& to, int wanted);
    // parseStream is running: a nested call (a receiver that hands over
    // more bytes while a frame is dispatched) leaves them to the running loop.
    bool m_isParsing = false;
};
