#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class AppLog;
class GLinkTransportBase;
class GLinkTransportFallback;
class GLinkTransportTcp;

// A base unit's record of one remote unit: the TCP transport and the fallback
// tunnel through which the remote can be reached, which of them carries the
// traffic (the tunnel while the remote has initialised it, else TCP), and the
// messages waiting for it. At most one message per remote is in flight; its
// reference number names the link it went out on, so an acknowledgement from
// a link that is no longer active is recognised. Waiting messages go out
// commands first, and only the newest periodic data. The single fallback
// tunnel of a base unit is shared by all remotes that use it, in turn.
//
// Lives in the thread of the base-unit program that creates it; all
// connections share the list of tunnel users without a lock, so they must all
// be used from that one thread. Transports live in their own threads and are
// reached only by queued invocation of `send` and `close`.
//
// What the owner does around it: one connection per remote id; `initChannel`
// when a transport has received the remote's INIT; `setGLink` or
// `setFallbackLink` when a transport is added or removed (null once it has
// closed); `messageSent` whenever a transport reports `messageSent` for this
// remote; every message to the remote through `enqueueMessage`.
class GLinkConnection : public QObject
{
    Q_OBJECT
public:
    enum LinkType { NONE = 0, FALLBACK = 1, TCP = 2 };
    Q_ENUM(LinkType)

    // One waiting message. A PERIODIC_DATA entry carries no data: it stands
    // for the newest periodic data at the time it is sent.
    struct RPGComGLinkMessage
    {
        quint8 msgId = 0;
        QByteArray data;
    };

    // No message in flight.
    static constexpr quint32 REF_NR_INACTIVE = 0;
    // The counter runs from 1 to RefNrCounterMax and then starts again at 1.
    static constexpr quint32 RefNrCounterMax = 0x0FFFFFFE;
    // Added to the counter value: the link a reference number went out on.
    static constexpr quint32 TcpRefNrMask = 0x10000000;
    static constexpr quint32 FallbackRefNrMask = 0x20000000;

    // The connection starts without an active link and then attaches its
    // transport as setGLink / setFallbackLink do.
    GLinkConnection(quint16 peerId, GLinkTransportTcp* gLink, AppLog* log,
                    QObject* parent = nullptr);
    GLinkConnection(quint16 peerId, GLinkTransportFallback* fallbackLink, AppLog* log,
                    QObject* parent = nullptr);
    // Leaves the shared list of tunnel users and releases the TCP transport
    // (deferred deletion).
    ~GLinkConnection() override;

    // Sends the message at once when nothing is in flight on the active link,
    // queues it otherwise (`prepend` puts a non-command message in front of
    // the other non-command messages). Without an active link the message is
    // dropped and the queues are emptied.
    void enqueueMessage(quint8 msgId, const QByteArray& data, bool prepend = false);
    // The message with this reference number was acknowledged (0: whatever is
    // in flight). Stale or foreign numbers are logged and ignored.
    void messageSent(quint32 refNr);
    // Add (or, with null, remove) a transport; return the active link's type.
    LinkType setGLink(GLinkTransportTcp* link);
    LinkType setFallbackLink(GLinkTransportFallback* link);
    // The remote has sent INIT over `channel`. A null channel ends the process.
    void initChannel(GLinkTransportBase* channel);

    quint16 peerId() const { return m_peerId; }
    LinkType activeLinkType() const { return m_activeLinkType; }
    // Milliseconds since 1970-01-01 UTC when the last transport was removed;
    // 0 while the connection has a transport.
    qint64 disconnectTime() const { return m_disconnectTime; }
    // The connections whose active link is the fallback tunnel, in the order
    // they took it.
    static QList<GLinkConnection*> fallbackUsers() { return s_fallbackUser; }

signals:
    // Declared for the base-unit program's use; this class never emits it.
    void connectionLost(quint16 ruId);

private:
    friend class TestGLinkConnection;

    GLinkConnection(quint16 peerId, GLinkTransportTcp* gLink, GLinkTransportFallback* fallbackLink,
                    AppLog* log, QObject* parent);

    bool hasTransport() const { return m_gLink != nullptr || m_gFallbackLink != nullptr; }
    bool carriesActiveMask(quint32 refNr) const;
    bool isMessageInFlight() const;
    // Shared tail of setGLink / setFallbackLink; false when the connection
    // has just lost its last transport.
    bool noteTransportChange(bool hadTransport);
    void sendNextMessage();
    void sendMessage(quint8 msgId, const QByteArray& data);
    quint32 updateRefNr();
    GLinkConnection* getNextMessage(RPGComGLinkMessage& message);
    GLinkConnection* getNextFallbackMessage(RPGComGLinkMessage& message);
    // Takes the front entry of the non-command queue, skipping SERVICE_FORWARD
    // entries when `skipServiceForward`; fills in the periodic data.
    bool takeNonCmdMessage(RPGComGLinkMessage& message, bool skipServiceForward);
    bool hasPeriodicEntry() const;
    LinkType updateActiveLink();

    const quint16 m_peerId;
    GLinkTransportTcp* m_gLink;
    bool m_isGLinkInited = false;
    GLinkTransportFallback* m_gFallbackLink;
    bool m_isFallbackLinkInited = false;
    GLinkTransportBase* m_activeLink = nullptr;
    LinkType m_activeLinkType = NONE;
    quint32 m_activeRefNrMask = 0;
    qint64 m_disconnectTime = 0;
    QList<RPGComGLinkMessage> m_cmdMessageQueue;
    QList<RPGComGLinkMessage> m_nonCmdMessageQueue;
    QByteArray m_periodicData;
    quint32 m_activeRefNr = REF_NR_INACTIVE;
    quint32 m_nextRefNr = 1;
    static QList<GLinkConnection*> s_fallbackUser;
    [[maybe_unused]] const AppLog* m_log; // kept for the owner; nothing is written to it
};
