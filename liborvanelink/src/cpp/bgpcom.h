#pragma once

#include "glinkmessages.h"
#include "orvanelinkdefines.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>

class App;
class GLinkTransportBase;
class GLinkTransportFallback;
class GLinkTransportKeeper;
class GLinkTransportTcp;
class GfallbackServiceC;
class QThread;
class QTimer;
class Tag;
class TagDatabase;
class WifiSetupAndStatus;

// The remote unit's end of the G-link in a control-system application: keeps
// a TCP connection to the base unit going, introduces the remote with INIT,
// falls back to the tunnel through the microcontroller when TCP is down and
// the fallback mode allows it, sends commands, machine stops and C-link
// service traffic one message at a time, and hands what the base unit sends
// on. Keeps tags `g_link_status` and `tagDataValid` up to date.
//
// Built in the facade's thread, then moved to a thread of its own and started
// through that thread's started() -> run(). Its transports live in threads of
// their own and are reached by queued invocation of `send` only.
//
// Safety rules beyond the plain queue:
// - a machine stop is never dropped to make room for a later message, and
//   whatever is queued goes out as soon as a link comes up;
// - while a machine stop is waiting the fallback may be used whatever the
//   fallback mode and arming state say, and it is not left before the stop
//   has been acknowledged;
// - a message that was sent but not acknowledged when its link went away is
//   sent again on the next link;
// - exactly one TCP transport exists at any time, kept by
//   GLinkTransportKeeper: a new one is created only once the released one is
//   gone, and reports of released transports are dropped (except received
//   messages and a refusal).
class BGPCom : public QObject
{
    Q_OBJECT
public:
    enum FallbackConfigMode { UNDEFINED = 0, ALWAYS = 1, WHEN_ARMED = 2 };
    Q_ENUM(FallbackConfigMode)

    enum InternalEvent {
        G_LINK_UP = 0,
        G_LINK_DOWN = 1,
        RU_ARMED = 2,
        RU_DISARMED = 3,
        FALLBACK_UP = 4,
        FALLBACK_DOWN = 5,
        FALLBACK_RETRY = 6
    };
    Q_ENUM(InternalEvent)

    enum GLINK_EVENT_T { NEW_CONNECTION = 0, LINK_UP = 1, CLOSED = 2 };
    Q_ENUM(GLINK_EVENT_T)

    static constexpr quint16 BaseUnitPort = 1147;
    static constexpr quint32 REF_NR_DEFAULT = 0;
    static constexpr quint32 REF_NR_TCP_INIT = 0xFFFFFFFF;
    static constexpr quint32 REF_NR_FB_INIT = 0xFFFFFFFE;
    static constexpr quint32 REF_NR_FB_DEINIT = 0xFFFFFFFD;
    static constexpr int InitAnswerMs = 10000;
    static constexpr int FallbackRetryMs = 5000;
    // How long a fallback is kept, after the firmware has reported a machine
    // stop, for the stop to reach the controller.
    static constexpr int StopGraceMs = 1000;
    // How long the destructor waits for the fallback transport's thread to
    // end (the keeper waits as long for the TCP transport's).
    static constexpr int ThreadStopWaitMs = 2000;

    BGPCom(quint16 localId, GfallbackServiceC* gFallbackService, TagDatabase* tagDatabase, App* app,
           QObject* parent = nullptr);
    // Ends the transport threads (tests; the product keeps the controller
    // for the life of the process).
    ~BGPCom() override;

    // Entered through the controller thread's started().
    void run();

    // Safe from any thread.
    bool isAppHashOk() const { return m_appHashOk.load(); }
    // Only emits the notice signal; safe from any thread.
    void notifyAppHashError();

    // For tests and diagnostics, read in the controller's thread.
    FallbackConfigMode fallbackMode() const { return m_fbMode; }
    LINK_STATE linkState() const { return m_gLinkStatus; }
    bool isFallbackReady() const { return m_isFallbackReady; }
    int queuedMessageCount() const { return m_msgQueue.size(); }

signals:
    void readyReadPeriodic(QByteArray data);
    void readyReadCmd(QByteArray data);
    void sendServiceForwardToService(QByteArray data);
    void comErrorNotification(QString message, bool popup,
                              OrvaneLinkDefines::NotificationSeverity severity, int reference);

public slots:
    void dataFromGLink(quint16 sender, quint8 msgId, QByteArray data,
                       GLinkTransportBase* channel = nullptr);
    void errorString(QString errorString);
    void sendCmd(QByteArray data);
    void closedConnection(quint16 remoteId);
    void newConnection(quint16 remoteId, GLinkTransportTcp* p);
    void sendMachineStop();
    void recvServiceForward(QByteArray data);
    void messageSent(quint16 peerId, quint32 refId, GLinkTransportBase* channel);

private slots:
    void ecLinkStatus(QVariant statusValue);
    void egLinkStatus(QVariant statusValue);
    void ruState(QVariant stateValue);
    void initMsgTimerTimeout();
    void reactivateFallback(quint16 remoteId);
    void fallbackRetry();
    void stopGraceTimeout();

private:
    // The next TCP transport, as soon as the keeper allows it.
    void connectToBU();
    void initComm(GLinkTransportBase* link);
    void newGlinkEvent(GLINK_EVENT_T event);
    void internalEventHandler(InternalEvent event);
    void activateFallback();
    // `tcpAccepted`: the base unit has just accepted the TCP connection, so
    // FALLBACK_DEINIT goes over TCP too.
    void deactivateFallback(bool tcpAccepted);
    void setLinkState(LINK_STATE state);
    void updateTagDataValid();
    void handleInitAck(const QByteArray& data, GLinkTransportBase* channel);
    void handleBaseStatus(const QByteArray& data);

    // Queued invocation of the transport's `send` (it lives in another thread).
    void invokeSend(GLinkTransportBase* link, quint8 msgId, const QByteArray& body, quint32 refNr);

    // The queue.
    void send(quint16 remoteId, quint8 msgId, const QByteArray& body);
    // Sends and remembers the message until its acknowledgement.
    void sendTracked(GLinkTransportBase* link, quint8 msgId, const QByteArray& body, quint32 refNr);
    void sendNextQueued();
    // A link has come up: what waits goes out.
    void linkReady();
    // The link of the message in flight is gone: it goes back to the front
    // of the queue, to be sent again on the next link.
    void takeBackInFlight();
    GLinkTransportBase* activeLink() const;
    bool isMachineStopPending() const;
    bool isFallbackAllowed() const;
    // Leaves the fallback once nothing needs it any more: not the mode and
    // arming, no machine stop waiting, nothing in flight on it.
    void leaveFallbackIfUnneeded();

    GLinkTransportFallback* m_gFallbackLink = nullptr;
    GLinkTransportTcp* m_gLinkTransport = nullptr;
    GfallbackServiceC* m_gFallbackService = nullptr;
    const quint16 m_localId;
    TagDatabase* m_tagDatabase = nullptr;
    App* m_app = nullptr;
    quint16 m_buId = 0;
    std::atomic<bool> m_appHashOk { true };
    LINK_STATE m_ecLinkStatus = LINK_STATE_NOT_CONFIGURED;
    LINK_STATE m_egLinkStatus = LINK_STATE_NOT_CONFIGURED;
    LINK_STATE m_gLinkStatus = LINK_STATE_NOT_CONFIGURED;
    QTimer* m_initMsgTimer = nullptr;
    WifiSetupAndStatus* m_wifiSetupAndStatus = nullptr;
    QVector<Tag*> m_baseToRemoteStatusTags;
    QVector<QByteArray> m_msgQueue;
    bool m_isReadyToSend = false;
    FallbackConfigMode m_fbMode = UNDEFINED;
    bool m_isArmed = false;
    bool m_isFallbackReady = false;
    QTimer* m_fallbackTimer = nullptr;
    // The firmware has reported a machine stop (tag `state` 4), which also
    // disarms; the event service's stop has not reached the controller yet.
    bool m_stopExpected = false;
    QTimer* m_stopGraceTimer = nullptr;

    // The TCP transports' lifetime, and the pause between them.
    GLinkTransportKeeper* m_keeper = nullptr;
    QThread* m_fallbackThread = nullptr;
    // The message sent through the queue whose acknowledgement is awaited:
    // its queue entry (GLinkQueue), the link it went out on and the number
    // its acknowledgement reports.
    struct InFlight
    {
        QByteArray entry; // empty: nothing in flight
        GLinkTransportBase* link = nullptr;
        quint32 refNr = REF_NR_DEFAULT;
        bool isEmpty() const { return entry.isEmpty(); }
    };
    InFlight m_inFlight;
    // The first refused INITACK of the process has been reported.
    static std::atomic<bool> s_initAckNoticeGiven;
};

QString InternalEventToString(BGPCom::InternalEvent event);
QString GLINK_EVENT_T_ToString(int event);
QString refIdToStr(quint32 refId);
