/*
 * Carries messages between the remote and its base unit over TCP or, while that is down and the
 * rules allow it, over a fallback tunnel. A new connection starts with an INIT; the accepting
 * INITACK raises an internal event that marks the link usable and lets the queue move. Outgoing
 * messages go one at a time: send passes one on or queues it, messageSent frees the next, and a
 * lost link puts the unacknowledged one back in front. Link events and internal events call each
 * other, so the order of steps within a case matters. run creates the transports and timers that
 * the rest works with.
 */
#include "bgpcom.h"

#include "app.h"
#include "appconfig.h"
#include "glinkqueue.h"
#include "glinktransportfallback.h"
#include "glinktransportkeeper.h"
#include "glinktransporttcp.h"
#include "md5checksum.h"
#include "services/gfallbackservicec.h"
#include "services/systemeventservice.h"
#include "system/hostseam.h"
#include "system/repeatedwarning.h"
#include "system/threadtimers.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {

const QString BuIdKey = QStringLiteral("BUID");
const QString FB_CONFIG_KEY = QStringLiteral("GFBM");
constexpr int DefaultFallbackMode = BGPCom::WHEN_ARMED;
constexpr int ArmedState = int(RcState::Enabled); // tag `state`
constexpr int StopState = int(RcState::Stop); // tag `state`

const QString GLinkStatusTagName = QStringLiteral("g_link_status");
const QString TagDataValidName = QStringLiteral("tagDataValid");
const QString EcLinkStatusTagName = QStringLiteral("eclink_status");
const QString EgLinkStatusTagName = QStringLiteral("eglink_stat_out");
const QString StateTagName = QStringLiteral("state");

const QString AppHashErrorText
    = QStringLiteral("New software upgrade required, please pair using Service Application");

// Notice texts of refused INITACKs by code; code 4 and codes without a text
// are handled apart.
QString initAckNotice(quint16 code, const QByteArray& errorString)
{
    switch (code) {
    case GLinkInitAck::REMOTE_NOT_PAIRED:
        return QStringLiteral("RU is not paired against this BU, use Service application to pair "
                              "this remote to the base unit");
    case GLinkInitAck::PROTOCOL_VERSION_ERROR:
        return QStringLiteral("Communication protocol error. Please upgrade liborvanelink and/or "
                              "orvanelinkserver.");
    case GLinkInitAck::BU_NOT_READY:
        return QStringLiteral("Communication with base rejected, Base unit not ready");
    default:
        break;
    }
    // The text ends at the first zero byte if there is one; otherwise the whole array is used.
    const int end = errorString.indexOf('\0');
    return QString::fromLatin1(end < 0 ? errorString : errorString.left(end));
}

// A link state tag's value read as an unsigned number.
LINK_STATE linkStateOf(const QVariant& value)
{
    // A value that cannot be converted reads as 0.
    return LINK_STATE(value.toUInt());
}

} // namespace

// Shared by the instances of the class: after the first refusal has been announced, later ones
// only reach the log.
std::atomic<bool> BGPCom::s_initAckNoticeGiven { false };

BGPCom::BGPCom(quint16 localId, GfallbackServiceC* gFallbackService, TagDatabase* tagDatabase,
               App* app, QObject* parent)
    : QObject(parent)
    , m_gFallbackService(gFallbackService)
    , m_localId(localId)
    , m_tagDatabase(tagDatabase)
    , m_app(app)
{
    // A control-system application always names its base unit; without the
    // row the lookup has logged it and INIT carries base id 0.
    AppConfig* buId = m_app ? m_app->getConfig(BuIdKey) : nullptr;
    // The number is decimal, with surrounding blanks allowed. 70000 is above 0xFFFF and is
    // rejected here; a plain cast would have turned it into 4464.
    if (buId) {
        bool ok = false;
        const uint value = buId->getValue().trimmed().toUInt(&ok, 10);
        if (ok && value <= 0xFFFF)
            m_buId = quint16(value);
        else
            qWarning() << "BGPCom: invalid base unit id" << buId->getValue() << "- using 0";
    }

    // Only updates from here on are followed; values the tags already hold are not read.
    if (m_tagDatabase) {
        if (Tag* tag = m_tagDatabase->get(EcLinkStatusTagName))
            connect(tag, &Tag::valueUpdated, this, &BGPCom::ecLinkStatus);
        if (Tag* tag = m_tagDatabase->get(EgLinkStatusTagName))
            connect(tag, &Tag::valueUpdated, this, &BGPCom::egLinkStatus);
        if (Tag* tag = m_tagDatabase->get(StateTagName))
            connect(tag, &Tag::valueUpdated, this, &BGPCom::ruState);
    }
}

BGPCom::~BGPCom()
{
    // The TCP transport's thread ends first (the keeper waits for it).
    delete m_keeper;
    m_keeper = nullptr;
    if (m_fallbackThread) {
        m_fallbackThread->quit();
        // On a timeout neither the thread object nor the link is deleted: destroying a running
        // QThread aborts the program, and the thread may still be using the link.
        if (!m_fallbackThread->wait(ThreadStopWaitMs)) {
            qWarning() << "BGPCom: the fallback transport thread did not end; left running";
            return;
        }
        delete m_fallbackThread;
    }
    // Deleted only after its thread has ended, so no event handler of the link can be running.
    delete m_gFallbackLink;
}

void BGPCom::run()
{
    // Created without a parent, because moveToThread below refuses an object that has one. Once it
    // has moved, its signals reach this object through the event loop, so the slots here still run
    // in this object's own thread.
    m_gFallbackLink = new GLinkTransportFallback(nullptr, nullptr, nullptr);
    connect(m_gFallbackLink, &GLinkTransportFallback::closedConnection, this,
            &BGPCom::reactivateFallback);
    connect(m_gFallbackLink, &GLinkTransportBase::readyReadFromGLink, this, &BGPCom::dataFromGLink);
    connect(m_gFallbackLink, &GLinkTransportBase::messageSent, this, &BGPCom::messageSent);
    if (m_gFallbackService) {
        connect(m_gFallbackLink, &GLinkTransportFallback::dataToServiceLayer, m_gFallbackService,
                &GfallbackServiceC::fallbackTx);
        connect(m_gFallbackService, &GfallbackServiceC::fallbackRx, m_gFallbackLink,
                &GLinkTransportFallback::dataFromServiceLayer);
    } else {
        qWarning() << "BGPCom: no G-fallback service, the fallback tunnel is not available";
    }

    m_fallbackTimer = new QTimer(this);
    m_fallbackTimer->setInterval(FallbackRetryMs);
    // Precise, as every protocol time here: a coarse timer fires up to 5 % early.
    m_fallbackTimer->setTimerType(Qt::PreciseTimer);
    connect(m_fallbackTimer, &QTimer::timeout, this, &BGPCom::fallbackRetry);
    m_stopGraceTimer = new QTimer(this);
    m_stopGraceTimer->setSingleShot(true);
    m_stopGraceTimer->setInterval(StopGraceMs);
    m_stopGraceTimer->setTimerType(Qt::PreciseTimer);
    connect(m_stopGraceTimer, &QTimer::timeout, this, &BGPCom::stopGraceTimeout);
    m_keeper = new GLinkTransportKeeper(
        [this] {
            // The address is asked for again with each transport the keeper makes.
            return new GLinkTransportTcp(HostSeam::baseUnitAddress(), BaseUnitPort, m_localId,
                                         nullptr, m_tagDatabase);
        },
        GLinkTransportTcp::ConnectRetryMs, this);
    connect(m_keeper, &GLinkTransportKeeper::closedConnection, this, &BGPCom::closedConnection);
    connect(m_keeper, &GLinkTransportKeeper::newConnection, this, &BGPCom::newConnection);
    connect(m_keeper, &GLinkTransportKeeper::readyReadFromGLink, this, &BGPCom::dataFromGLink);
    connect(m_keeper, &GLinkTransportKeeper::messageSent, this, &BGPCom::messageSent);
    m_initMsgTimer = new QTimer(this);
    m_initMsgTimer->setSingleShot(true);
    m_initMsgTimer->setTimerType(Qt::PreciseTimer);
    connect(m_initMsgTimer, &QTimer::timeout, this, &BGPCom::initMsgTimerTimeout);

    m_fallbackThread = new QThread;
    m_fallbackThread->setObjectName(QStringLiteral("GLinkFallback"));
    m_gFallbackLink->moveToThread(m_fallbackThread);
    connect(m_fallbackThread, &QThread::started, m_gFallbackLink, &GLinkTransportFallback::run);
    // Timers can be stopped only from their own thread, while the destructor deletes the link from
    // another one.
    stopTimersWhenThreadEnds(m_fallbackThread, m_gFallbackLink);

    connectToBU();

    // The list is taken once; tags added to the database later get no values from
    // handleBaseStatus.
    m_baseToRemoteStatusTags.clear();
    if (m_tagDatabase) {
        const int count = m_tagDatabase->size();
        for (int i = 0; i < count; ++i) {
            Tag* tag = m_tagDatabase->at(i);
            if (tag && tag->getHostLink() == Tag::BTRS)
                m_baseToRemoteStatusTags.append(tag);
        }
    }

    AppConfig* mode = m_app ? m_app->getConfig(FB_CONFIG_KEY) : nullptr;
    if (!mode) {
        qWarning() << "Invalid configuration - missing tag" << FB_CONFIG_KEY << "using value"
                   << DefaultFallbackMode;
        m_fbMode = WHEN_ARMED;
    } else {
        // Any number other than that of ALWAYS means WHEN_ARMED.
        m_fbMode = mode->getValue().trimmed().toInt(nullptr, 10) == ALWAYS ? ALWAYS : WHEN_ARMED;
    }

    // Started last, when the connections are in place and the mode is known.
    m_fallbackThread->start(QThread::InheritPriority);
}

void BGPCom::notifyAppHashError()
{
    emit comErrorNotification(AppHashErrorText, true, OrvaneLinkDefines::WARNING, 0);
}

// ---------------------------------------------------------------------------
// TCP transports

void BGPCom::connectToBU()
{
    if (m_keeper)
        m_keeper->connectWhenDue();
}

void BGPCom::newConnection(quint16 remoteId, GLinkTransportTcp* p)
{
    Q_UNUSED(remoteId)
    if (!p) {
        // A null transport reports a failed attempt. It counts as link down only while there is no
        // current transport.
        if (!m_gLinkTransport)
            internalEventHandler(G_LINK_DOWN);
        return;
    }
    // A repeated report of the same transport must not send a second INIT.
    if (p == m_gLinkTransport)
        return;
    if (m_gLinkTransport) {
        qDebug() << "Switching GLINK from wifi to cable";
        // Closes the old transport first: its unacknowledged message goes back to the queue and
        // the keeper releases it. CLOSED also clears m_gLinkTransport, so the new pointer can be
        // stored only afterwards.
        newGlinkEvent(CLOSED);
    }
    m_gLinkTransport = p;
    newGlinkEvent(NEW_CONNECTION);
}

void BGPCom::closedConnection(quint16 remoteId)
{
    Q_UNUSED(remoteId)
    newGlinkEvent(CLOSED);
}

void BGPCom::errorString(QString errorString)
{
    qDebug() << errorString;
    // A late error from a transport that is no longer live must not close its successor. A direct
    // call has no sender and is taken as meant for the current one.
    QObject* from = sender();
    if (from && !(m_keeper && m_keeper->isLive(from)))
        return;
    newGlinkEvent(CLOSED);
}

void BGPCom::initMsgTimerTimeout()
{
    // No accepting INITACK came within InitAnswerMs, so the connection is treated as closed and
    // can be made anew.
    newGlinkEvent(CLOSED);
}

void BGPCom::newGlinkEvent(GLINK_EVENT_T event)
{
    qDebug().noquote() << "BGPCom: G-link event" << GLINK_EVENT_T_ToString(event);
    switch (event) {
    case NEW_CONNECTION:
        if (m_initMsgTimer)
            m_initMsgTimer->start(InitAnswerMs);
        // Connected but not yet accepted: activeLink does not offer this transport before the
        // state is operational, so messages wait in the queue meanwhile.
        setLinkState(LINK_STATE_DATA_ERROR);
        initComm(m_gLinkTransport);
        break;
    case LINK_UP:
        if (m_initMsgTimer)
            m_initMsgTimer->stop();
        // Also reached when the fallback comes up. The operational state alone therefore does not
        // prove TCP; code that means TCP checks m_gLinkTransport too.
        setLinkState(LINK_STATE_OPERATIONAL);
        break;
    case CLOSED: {
        if (m_initMsgTimer)
            m_initMsgTimer->stop();
        setLinkState(LINK_STATE_LINK_ERROR);
        // The pointer is kept in a local, because the member has to be null before G_LINK_DOWN is
        // handled, while the in-flight check, the release and the reconnect still need it. A
        // message in flight on the fallback is left alone.
        GLinkTransportTcp* closed = m_gLinkTransport;
        if (closed && m_inFlight.link == closed)
            takeBackInFlight();
        m_gLinkTransport = nullptr;
        if (m_keeper)
            m_keeper->release(closed);
        internalEventHandler(G_LINK_DOWN);
        // The keeper makes the next transport once this one is gone.
        if (!closed)
            connectToBU();
        break;
    }
    }
}

void BGPCom::initComm(GLinkTransportBase* link)
{
    if (!link) {
        qDebug() << "Tried to send init message to null link.";
        return;
    }
    GLinkInitMsg init;
    init.majVersion = 0;
    init.minVersion = 0;
    init.remoteId = m_localId;
    init.baseId = m_buId;
    QByteArray digest;
    Md5Checksum::getChecksum(digest, HostSeam::programDirectory());
    // Copies no more than either side holds, so a short digest leaves the remaining bytes as they
    // are.
    for (int i = 0; i < GLinkInitMsg::ChecksumBytes && i < digest.size(); ++i)
        init.configChecksum[size_t(i)] = quint8(digest.at(i));
    // The reference tells an INIT's acknowledgement from that of a queued message in messageSent.
    const quint32 ref = link == m_gFallbackLink ? REF_NR_FB_INIT : REF_NR_TCP_INIT;
    invokeSend(link, GLINK_MSG_ID_INIT, init.serialize(), ref);
}

void BGPCom::invokeSend(GLinkTransportBase* link, quint8 msgId, const QByteArray& body,
                        quint32 refNr)
{
    // Queued, so that send runs in the thread of the transport. The method is found by name at run
    // time: renaming it or changing its argument types compiles but makes the call fail.
    QMetaObject::invokeMethod(link, "send", Qt::QueuedConnection, Q_ARG(quint16, m_buId),
                              Q_ARG(quint8, msgId), Q_ARG(QByteArray, body), Q_ARG(quint32, refNr));
}

// ---------------------------------------------------------------------------
// Link state

void BGPCom::setLinkState(LINK_STATE state)
{
    // Stored before the tag changes, so a slot triggered by the tag already finds the new state.
    m_gLinkStatus = state;
    if (m_tagDatabase) {
        if (Tag* tag = m_tagDatabase->get(GLinkStatusTagName))
            tag->setValue(QVariant(int(state)));
    }
    updateTagDataValid();
}

void BGPCom::updateTagDataValid()
{
    if (!m_tagDatabase)
        return;
    Tag* tag = m_tagDatabase->get(TagDataValidName);
    if (!tag)
        return;
    // Relies on the order of LINK_STATE: a state counts as valid data when it lies below
    // LINK_STATE_LINK_ERROR, and one bad link of the three is enough to make the tag false.
    const bool valid = m_ecLinkStatus < LINK_STATE_LINK_ERROR
        && m_egLinkStatus < LINK_STATE_LINK_ERROR && m_gLinkStatus < LINK_STATE_LINK_ERROR;
    tag->setValue(QVariant(valid));
}

void BGPCom::ecLinkStatus(QVariant statusValue)
{
    m_ecLinkStatus = linkStateOf(statusValue);
    updateTagDataValid();
}

void BGPCom::egLinkStatus(QVariant statusValue)
{
    m_egLinkStatus = linkStateOf(statusValue);
    updateTagDataValid();
}

void BGPCom::ruState(QVariant stateValue)
{
    const int state = stateValue.toInt();
    m_isArmed = state == ArmedState;
    // A stop reported by the firmware disarms, and the event service's
    // machine stop follows from another thread, often after this: the
    // fallback it is to go on is kept until it has come (or not, when the
    // remote was not armed).
    if (state == StopState && m_stopGraceTimer) {
        // Must be set before RU_DISARMED is handled below, which would otherwise drop the fallback
        // at once.
        m_stopExpected = true;
        m_stopGraceTimer->start();
    }
    internalEventHandler(m_isArmed ? RU_ARMED : RU_DISARMED);
}

// ---------------------------------------------------------------------------
// Internal events and the fallback

void BGPCom::internalEventHandler(InternalEvent event)
{
    switch (event) {
    case G_LINK_UP:
        // The fallback goes first, so that activeLink yields TCP when linkReady asks. If the
        // fallback was up, its DEINIT is now in flight on TCP and linkReady waits for that
        // acknowledgement; if not, the queue starts right away.
        deactivateFallback(true);
        newGlinkEvent(LINK_UP);
        linkReady();
        break;
    case G_LINK_DOWN:
        // Losing a connection and the new transport's first failed attempt
        // both report the link down: one INIT over the fallback is enough,
        // the retry timer repeats it.
        if (isFallbackAllowed() && !(m_fallbackTimer && m_fallbackTimer->isActive()))
            activateFallback();
        break;
    case RU_ARMED:
        // An operational link of either kind needs no further INIT.
        if (m_fbMode == WHEN_ARMED && m_gLinkStatus != LINK_STATE_OPERATIONAL)
            activateFallback();
        break;
    case RU_DISARMED:
        // A machine stop waiting for the fallback keeps it until the stop has
        // been acknowledged; messageSent leaves it then.
        if (m_fbMode == WHEN_ARMED && !isMachineStopPending() && !m_stopExpected)
            deactivateFallback(false);
        break;
    case FALLBACK_UP:
        if (m_fallbackTimer)
            m_fallbackTimer->stop();
        newGlinkEvent(LINK_UP);
        // Must precede linkReady, because activeLink picks the fallback by this flag.
        m_isFallbackReady = true;
        linkReady();
        break;
    case FALLBACK_DOWN:
        m_isFallbackReady = false;
        if (m_inFlight.link && m_inFlight.link == m_gFallbackLink)
            takeBackInFlight();
        // With a TCP transport present, the state follows that transport's own events instead.
        if (!m_gLinkTransport) {
            setLinkState(LINK_STATE_LINK_ERROR);
            // Set after takeBackInFlight, which turns the flag on.
            m_isReadyToSend = false;
        }
        break;
    case FALLBACK_RETRY:
        activateFallback();
        break;
    }
    // Logged after the work, so an event raised on the way, such as FALLBACK_DOWN within
    // G_LINK_UP, appears before the one that caused it.
    qInfo().noquote() << "RGP:" << InternalEventToString(event);
}

bool BGPCom::isFallbackAllowed() const
{
    // A machine stop that is queued, in flight or still expected allows the fallback in either
    // mode, even when the remote is not armed.
    return m_fbMode == ALWAYS || (m_fbMode == WHEN_ARMED && m_isArmed) || isMachineStopPending()
        || m_stopExpected;
}

void BGPCom::activateFallback()
{
    if (m_isFallbackReady)
        return;
    // The mode is checked separately because a pending machine stop makes isFallbackAllowed true
    // without regard to it.
    if (m_fbMode == UNDEFINED || !isFallbackAllowed())
        return;
    // The base unit answers a fallback INIT only while TCP is not up.
    if (m_gLinkStatus == LINK_STATE_OPERATIONAL && m_gLinkTransport) {
        if (m_fallbackTimer)
            m_fallbackTimer->stop();
        return;
    }
    // One INIT per call; the timer repeats it through FALLBACK_RETRY until FALLBACK_UP stops the
    // timer.
    initComm(m_gFallbackLink);
    if (m_fallbackTimer)
        m_fallbackTimer->start(FallbackRetryMs);
}

void BGPCom::deactivateFallback(bool tcpAccepted)
{
    if (m_isFallbackReady) {
        // Sent untracked on the fallback. Its acknowledgement is ignored by messageSent, as the
        // message in flight, if there is one, has another link or reference.
        invokeSend(m_gFallbackLink, GLINK_MSG_ID_FALLBACK_DEINIT, QByteArray(), REF_NR_FB_DEINIT);
        // Over TCP only once the base unit has accepted that connection; it
        // is the message in flight there, so the next one waits for its
        // acknowledgement instead of being refused by the transport.
        if (tcpAccepted && m_gLinkTransport) {
            // sendTracked overwrites m_inFlight, so a message still waiting there has to return to
            // the queue first or it would be lost.
            if (!m_inFlight.isEmpty())
                takeBackInFlight();
            sendTracked(m_gLinkTransport, GLINK_MSG_ID_FALLBACK_DEINIT, QByteArray(),
                        REF_NR_FB_DEINIT);
        }
        // Comes after the DEINITs. A DEINIT now in flight on TCP is not touched, since
        // FALLBACK_DOWN takes back only what was sent on the fallback.
        internalEventHandler(FALLBACK_DOWN);
    }
    if (m_fallbackTimer)
        m_fallbackTimer->stop();
}

void BGPCom::reactivateFallback(quint16 remoteId)
{
    qDebug() << "BGPCom - reactivating fallback for" << remoteId;
    // Stops the retry timer as well, so the timer has to be started after this call. The next INIT
    // goes out when it expires, not immediately.
    deactivateFallback(false);
    if (m_fallbackTimer)
        m_fallbackTimer->start(FallbackRetryMs);
}

void BGPCom::fallbackRetry()
{
    internalEventHandler(FALLBACK_RETRY);
}

void BGPCom::stopGraceTimeout()
{
    // No machine stop came: the disarm takes effect now.
    m_stopExpected = false;
    leaveFallbackIfUnneeded();
}

void BGPCom::leaveFallbackIfUnneeded()
{
    // A message in flight on the fallback is allowed to finish; messageSent calls this again after
    // its acknowledgement.
    if (isFallbackAllowed() || (m_isFallbackReady && !m_inFlight.isEmpty()))
        return;
    deactivateFallback(false);
}

// ---------------------------------------------------------------------------
// The queue

GLinkTransportBase* BGPCom::activeLink() const
{
    // While the fallback is up it is preferred, even if a TCP transport is already waiting for its
    // INITACK. G_LINK_UP is what ends this.
    if (m_isFallbackReady)
        return m_gFallbackLink;
    if (m_gLinkStatus == LINK_STATE_OPERATIONAL && m_gLinkTransport)
        return m_gLinkTransport;
    return nullptr;
}

bool BGPCom::isMachineStopPending() const
{
    // A stop awaiting its acknowledgement is no longer in the queue, so both places have to be
    // searched.
    if (!m_inFlight.isEmpty() && GLinkQueue::msgId(m_inFlight.entry) == GLINK_MSG_ID_M_STOP)
        return true;
    for (const QByteArray& entry : m_msgQueue) {
        if (GLinkQueue::msgId(entry) == GLINK_MSG_ID_M_STOP)
            return true;
    }
    return false;
}

void BGPCom::send(quint16 remoteId, quint8 msgId, const QByteArray& body)
{
    Q_UNUSED(remoteId)
    GLinkTransportBase* link = activeLink();
    // Sent directly only when nothing is waiting, so a new message cannot overtake older ones.
    if (link && m_isReadyToSend && m_msgQueue.isEmpty()) {
        sendTracked(link, msgId, body, REF_NR_DEFAULT);
        return;
    }
    if (link) {
        // Appended even if the link is free, and then the oldest entry is sent instead of this
        // one.
        m_msgQueue.append(GLinkQueue::entry(msgId, body));
        if (m_isReadyToSend)
            sendNextQueued();
        return;
    }

    // Queued before activateFallback is called: a machine stop in the queue is what allows the
    // fallback for a remote that is not armed. Service traffic does not start the fallback,
    // because it is not carried over it.
    m_msgQueue = GLinkQueue::addWhileNoLink(m_msgQueue, GLinkQueue::entry(msgId, body));
    if (msgId != GLINK_MSG_ID_SERVICE_FORWARD)
        activateFallback();
}

void BGPCom::sendTracked(GLinkTransportBase* link, quint8 msgId, const QByteArray& body,
                         quint32 refNr)
{
    // Cleared until messageSent or a change of link sets it again, which keeps one message in
    // flight at a time. The copy in m_inFlight is what takeBackInFlight can repeat.
    m_isReadyToSend = false;
    m_inFlight = { GLinkQueue::entry(msgId, body), link, refNr };
    invokeSend(link, msgId, body, refNr);
}

void BGPCom::sendNextQueued()
{
    GLinkTransportBase* link = activeLink();
    // Sends at most one message, as sendTracked clears m_isReadyToSend; the loop goes round again
    // only past dropped entries. Over the fallback, a service message followed by a command drops
    // the first and sends the second.
    while (link && m_isReadyToSend && !m_msgQueue.isEmpty()) {
        const QByteArray entry = m_msgQueue.takeFirst();
        const quint8 msgId = GLinkQueue::msgId(entry);
        if (msgId == GLINK_MSG_ID_INVALID
            || (msgId == GLINK_MSG_ID_SERVICE_FORWARD && m_isFallbackReady))
            continue;
        sendTracked(link, msgId, GLinkQueue::body(entry), REF_NR_DEFAULT);
    }
}

void BGPCom::takeBackInFlight()
{
    // Put in front to keep the order: A in flight with B and C queued becomes A, B, C. If A had
    // arrived and only its acknowledgement was lost, the base unit receives it twice.
    if (!m_inFlight.isEmpty()) {
        // A FALLBACK_DEINIT belongs to the link it was sent on.
        if (GLinkQueue::msgId(m_inFlight.entry) != GLINK_MSG_ID_FALLBACK_DEINIT)
            m_msgQueue.prepend(m_inFlight.entry);
    }
    m_inFlight = InFlight();
    m_isReadyToSend = true;
}

void BGPCom::linkReady()
{
    GLinkTransportBase* link = activeLink();
    if (!m_inFlight.isEmpty()) {
        if (m_inFlight.link == link)
            return; // its acknowledgement is still awaited on this link
        // The message was sent on a link that is no longer the active one, so it is repeated on
        // the new one.
        takeBackInFlight();
    }
    m_isReadyToSend = true;
    sendNextQueued();
}

void BGPCom::messageSent(quint16 peerId, quint32 refId, GLinkTransportBase* channel)
{
    Q_UNUSED(peerId)
    if (!channel)
        channel = qobject_cast<GLinkTransportBase*>(sender());
    // INITs do not pass the queue: their acknowledgements say nothing about
    // it.
    if (refId == REF_NR_TCP_INIT || refId == REF_NR_FB_INIT)
        return;
    // Link and reference must both match. A late acknowledgement from another link would otherwise
    // release the next message too early.
    if (m_inFlight.isEmpty() || channel != m_inFlight.link || refId != m_inFlight.refNr)
        return;
    m_inFlight = InFlight();
    // The message is done, but its link is not the active one; linkReady sets the queue moving
    // when a link comes up.
    if (channel != activeLink())
        return;
    m_isReadyToSend = true;
    sendNextQueued();
    // A fallback kept only for a machine stop is left once the stop is out.
    if (m_isFallbackReady)
        leaveFallbackIfUnneeded();
}

void BGPCom::sendCmd(QByteArray data)
{
    send(m_buId, GLINK_MSG_ID_CMD, data);
}

void BGPCom::sendMachineStop()
{
    qInfo() << "BGPCom: machine stop";
    // The stop is queued or in flight before m_stopExpected is cleared, so the fallback has a
    // reason to stay throughout.
    send(m_buId, GLINK_MSG_ID_M_STOP, QByteArray());
    // From here on the stop itself keeps the fallback it needs.
    m_stopExpected = false;
    if (m_stopGraceTimer)
        m_stopGraceTimer->stop();
}

void BGPCom::recvServiceForward(QByteArray data)
{
    // The C-link's own traffic is not tunnelled through the C-link.
    if (m_isFallbackReady)
        return;
    // With no link up this waits in the queue under the rules of addWhileNoLink.
    send(m_buId, GLINK_MSG_ID_SERVICE_FORWARD, data);
}

// ---------------------------------------------------------------------------
// Received messages

void BGPCom::dataFromGLink(quint16 sender, quint8 msgId, QByteArray data,
                           GLinkTransportBase* channel)
{
    Q_UNUSED(sender)
    if (!channel)
        channel = qobject_cast<GLinkTransportBase*>(this->sender());
    // Only the INITACK depends on the channel; the other messages are handled alike from either
    // link.
    switch (msgId) {
    case GLINK_MSG_ID_INITACK:
        handleInitAck(data, channel);
        break;
    case GLINK_MSG_ID_CMD:
        emit readyReadCmd(data);
        break;
    case GLINK_MSG_ID_PERIODIC_DATA:
        emit readyReadPeriodic(data);
        break;
    case GLINK_MSG_ID_SERVICE_FORWARD:
        emit sendServiceForwardToService(data);
        break;
    case GLINK_MSG_BASE_STATUS:
        handleBaseStatus(data);
        break;
    default:
        qDebug() << "Unknown message id, ignored.";
        break;
    }
}

void BGPCom::handleInitAck(const QByteArray& data, GLinkTransportBase* channel)
{
    const bool fromFallback = channel && channel == m_gFallbackLink;
    // An accepting INITACK of a released transport never gets here: the
    // keeper drops it.
    const GLinkInitAck ack(data);
    m_appHashOk = ack.errorCode != GLinkInitAck::APP_CHECKSUM_ERROR;
    if (ack.errorCode == GLinkInitAck::NO_ERROR) {
        // An acceptance over TCP takes effect at once. One over the fallback counts only if the
        // fallback is not yet up and no TCP transport exists, so a connection still being set up
        // has priority.
        if (!fromFallback)
            internalEventHandler(G_LINK_UP);
        else if (!m_isFallbackReady && !m_gLinkTransport)
            internalEventHandler(FALLBACK_UP);
        return;
    }
    // A refusal raises no link event. On TCP the INIT timer keeps running and closes the
    // connection when it expires; on the fallback the retry timer sends the next INIT.
    RepeatedWarning::warn(
        RepeatedWarning::text("BGPCom: INIT refused by the base unit, code", ack.errorCode));
    // exchange returns the old value and sets the flag in one step, so two instances cannot both
    // announce.
    if (s_initAckNoticeGiven.exchange(true))
        return;
    if (ack.errorCode == GLinkInitAck::APP_CHECKSUM_ERROR) {
        notifyAppHashError();
        return;
    }
    emit comErrorNotification(initAckNotice(ack.errorCode, ack.errorString), true,
                              OrvaneLinkDefines::WARNING, 0);
}

void BGPCom::handleBaseStatus(const QByteArray& data)
{
    for (Tag* tag : qAsConst(m_baseToRemoteStatusTags)) {
        const int start = tag->getStartByte();
        const int size = tag->getByteSize();
        // A tag that does not fit entirely in the message keeps its old value: start 4 and size 2
        // need at least 6 bytes.
        if (start + size <= data.size())
            tag->setValue(data.mid(start, size));
    }
}

// ---------------------------------------------------------------------------
// Names for logs

QString InternalEventToString(BGPCom::InternalEvent event)
{
    switch (event) {
    case BGPCom::G_LINK_UP:
        return QStringLiteral("G_LINK_UP");
    case BGPCom::G_LINK_DOWN:
        return QStringLiteral("G_LINK_DOWN");
    case BGPCom::RU_ARMED:
        return QStringLiteral("RU_ARMED");
    case BGPCom::RU_DISARMED:
        return QStringLiteral("RU_DISARMED");
    case BGPCom::FALLBACK_UP:
        return QStringLiteral("FALLBACK_UP");
    case BGPCom::FALLBACK_DOWN:
        return QStringLiteral("FALLBACK_DOWN");
    case BGPCom::FALLBACK_RETRY:
        return QStringLiteral("FALLBACK_RETRY");
    }
    // Reached only by a number outside the enum, since each case returns.
    qCritical() << "Undefined BGPCom::InternalEvent" << int(event);
    return QStringLiteral("Undefined BGPCom::InternalEvent");
}

QString GLINK_EVENT_T_ToString(int event)
{
    switch (event) {
    case BGPCom::NEW_CONNECTION:
        return QStringLiteral("NEW_CONNECTION");
    case BGPCom::LINK_UP:
        return QStringLiteral("LINK_UP");
    case BGPCom::CLOSED:
        return QStringLiteral("CLOSED");
    }
    return QStringLiteral("Undefined BGPCom::GLINK_EVENT_T");
}

QString refIdToStr(quint32 refId)
{
    switch (refId) {
    case BGPCom::REF_NR_TCP_INIT:
        return QStringLiteral("REF_NR_TCP_INIT");
    case BGPCom::REF_NR_FB_INIT:
        return QStringLiteral("REF_NR_FB_INIT");
    case BGPCom::REF_NR_FB_DEINIT:
        return QStringLiteral("REF_NR_FB_DEINIT");
    }
    // References without a name here, such as REF_NR_DEFAULT, are shown as numbers.
    return QString::number(refId);
}
