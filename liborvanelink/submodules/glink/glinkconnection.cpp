/*
 * Sends messages to one peer over its TCP transport or over a fallback tunnel shared between
 * connections, one unacknowledged message per connection. enqueueMessage sends at once when
 * nothing is in flight and queues otherwise; messageSent with the matching reference number ends
 * the wait and sends the next message. A link carries traffic only after it has been set and then
 * reported through initChannel. Connections on the tunnel take turns through a static list;
 * neither that list nor the queues have a lock, so all connections belong in one thread.
 */
#include "glinkconnection.h"

#include "glinkmessages.h"
#include "glinktransportbase.h"
#include "glinktransportfallback.h"
#include "glinktransporttcp.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

// Holds the connections whose active link is the tunnel; their order in the list is the order of
// turns.
QList<GLinkConnection*> GLinkConnection::s_fallbackUser;

namespace {
// Both link bits; a counter value never reaches them.
constexpr quint32 LinkMaskBits = GLinkConnection::TcpRefNrMask | GLinkConnection::FallbackRefNrMask;
} // namespace

GLinkConnection::GLinkConnection(quint16 peerId, GLinkTransportTcp* gLink,
                                 GLinkTransportFallback* fallbackLink, AppLog* log, QObject* parent)
    : QObject(parent)
    , m_peerId(peerId)
    , m_gLink(gLink)
    , m_gFallbackLink(fallbackLink)
    , m_log(log)
{
}

GLinkConnection::GLinkConnection(quint16 peerId, GLinkTransportTcp* gLink, AppLog* log,
                                 QObject* parent)
    : GLinkConnection(peerId, nullptr, nullptr, log, parent)
{
    // Set through the setter, so that the choice of link and the transport bookkeeping run just as
    // for a later change.
    setGLink(gLink);
}

GLinkConnection::GLinkConnection(quint16 peerId, GLinkTransportFallback* fallbackLink, AppLog* log,
                                 QObject* parent)
    : GLinkConnection(peerId, nullptr, nullptr, log, parent)
{
    setFallbackLink(fallbackLink);
}

GLinkConnection::~GLinkConnection()
{
    // The round robin of the shared tunnel must never visit a destroyed
    // connection.
    s_fallbackUser.removeAll(this);
    // The connection disposes of its TCP transport, and deleteLater leaves the deletion to the
    // transport's own event loop. The tunnel is shared and is left alone.
    if (m_gLink)
        m_gLink->deleteLater();
}

bool GLinkConnection::carriesActiveMask(quint32 refNr) const
{
    // Without the test for 0, a number with no link bits would seem to match while no link is
    // active.
    return m_activeRefNrMask != 0 && (refNr & LinkMaskBits) == m_activeRefNrMask;
}

bool GLinkConnection::isMessageInFlight() const
{
    return m_activeRefNr != REF_NR_INACTIVE && carriesActiveMask(m_activeRefNr);
}

// Picks the link and, when its type changes, resets the sending state. The tunnel wins while both
// links are ready, so TCP takes over only once setFallbackLink(nullptr) has cleared the tunnel.
GLinkConnection::LinkType GLinkConnection::updateActiveLink()
{
    LinkType type = NONE;
    GLinkTransportBase* link = nullptr;
    quint32 mask = 0;
    if (m_gFallbackLink && m_isFallbackLinkInited) {
        type = FALLBACK;
        link = m_gFallbackLink;
        mask = FallbackRefNrMask;
    } else if (m_gLink && m_isGLinkInited) {
        type = TCP;
        link = m_gLink;
        mask = TcpRefNrMask;
    }

    // The type is the same but the transport object may be another one, so pointer and mask are
    // refreshed while a message in flight keeps its number.
    if (type == m_activeLinkType) {
        m_activeLink = link;
        m_activeRefNrMask = mask;
        return type;
    }

    // A message in flight on the old link will not be acknowledged on the new one.
    m_activeRefNr = REF_NR_INACTIVE;
    m_activeLinkType = type;
    m_activeLink = link;
    m_activeRefNrMask = mask;
    if (type == FALLBACK) {
        s_fallbackUser.append(this);
        // Only a sole user starts sending here. With others on the tunnel, this connection gets
        // its turn when one of their messages is acknowledged.
        if (s_fallbackUser.size() == 1)
            sendNextMessage();
    } else {
        s_fallbackUser.removeAll(this);
        if (type == TCP)
            sendNextMessage();
    }
    return type;
}

void GLinkConnection::initChannel(GLinkTransportBase* channel)
{
    if (!channel)
        qFatal("NULL channel init!");

    if (m_gLink && channel == static_cast<GLinkTransportBase*>(m_gLink)) {
        m_isGLinkInited = true;
        updateActiveLink();
        // The remote is back on TCP: its tunnel is closed.
        if (m_gFallbackLink)
            QMetaObject::invokeMethod(m_gFallbackLink, "close", Qt::QueuedConnection,
                                      Q_ARG(quint16, m_peerId));
    } else if (m_gFallbackLink && channel == static_cast<GLinkTransportBase*>(m_gFallbackLink)) {
        m_isFallbackLinkInited = true;
        updateActiveLink();
    } else {
        qDebug() << "INIT FOR UNKNOWN CHANNEL! IGNORED.";
    }
}

// Records when the last transport was lost, with 0 once one is present again. Returns false just
// for the call that lost it, which tells setGLink that there is nothing to send on.
bool GLinkConnection::noteTransportChange(bool hadTransport)
{
    const bool hasNow = hasTransport();
    if (!hadTransport && hasNow) {
        m_disconnectTime = 0;
    } else if (hadTransport && !hasNow) {
        m_disconnectTime = QDateTime::currentMSecsSinceEpoch();
        return false;
    }
    return true;
}

GLinkConnection::LinkType GLinkConnection::setGLink(GLinkTransportTcp* link)
{
    const bool hadTransport = hasTransport();
    // Clearing the link also clears its ready state, so the next one must pass through initChannel
    // before it is used.
    if (!link)
        m_isGLinkInited = false;
    m_gLink = link;
    updateActiveLink();
    if (!noteTransportChange(hadTransport))
        return m_activeLinkType;

    // Only when nothing is in flight: a second message would replace the
    // first one's reference number (and a TCP transport refuses it), so one
    // of the two would be lost.
    const bool activeForUs = m_activeLinkType == TCP
        || (m_activeLinkType == FALLBACK && s_fallbackUser.size() == 1
            && s_fallbackUser.first() == this);
    if (activeForUs && !isMessageInFlight())
        sendNextMessage();
    return m_activeLinkType;
}

GLinkConnection::LinkType GLinkConnection::setFallbackLink(GLinkTransportFallback* link)
{
    const bool hadTransport = hasTransport();
    if (!link)
        m_isFallbackLinkInited = false;
    m_gFallbackLink = link;
    updateActiveLink();
    noteTransportChange(hadTransport);
    return m_activeLinkType;
}

quint32 GLinkConnection::updateRefNr()
{
    if (m_activeLinkType == NONE)
        qWarning() << "GLinkConnection::updateRefNr() CALLED WITHOUT ACTIVE LINK!";
    // A counter of 5 on TCP gives 5 + TcpRefNrMask and leaves 6 for the next message. Adding works
    // like setting the bits because the counter stays below them. After RefNrCounterMax the
    // counter goes back to 1, not 0.
    m_activeRefNr = m_nextRefNr;
    m_nextRefNr = m_nextRefNr >= RefNrCounterMax ? 1 : m_nextRefNr + 1;
    m_activeRefNr += m_activeRefNrMask;
    return m_activeRefNr;
}

void GLinkConnection::sendMessage(quint8 msgId, const QByteArray& data)
{
    if (!m_activeLink)
        return;
    const quint32 refNr = updateRefNr();
    // Queued, so the transport does the work in its own thread. The method is found by name at run
    // time: renaming "send" or changing its parameter types breaks this call without a compile
    // error.
    QMetaObject::invokeMethod(m_activeLink, "send", Qt::QueuedConnection, Q_ARG(quint16, m_peerId),
                              Q_ARG(quint8, msgId), Q_ARG(QByteArray, data), Q_ARG(quint32, refNr));
}

bool GLinkConnection::hasPeriodicEntry() const
{
    for (const RPGComGLinkMessage& entry : m_nonCmdMessageQueue) {
        if (entry.msgId == GLINK_MSG_ID_PERIODIC_DATA)
            return true;
    }
    return false;
}

void GLinkConnection::enqueueMessage(quint8 msgId, const QByteArray& data, bool prepend)
{
    // With no link the new message is dropped together with those already queued. The queues are
    // emptied here, on the next enqueue, and not at the moment the link goes down.
    if (m_activeLinkType == NONE) {
        if (!m_cmdMessageQueue.isEmpty()) {
            qDebug() << "No connection: clearing command message queue." << int(msgId);
            m_cmdMessageQueue.clear();
        }
        if (!m_nonCmdMessageQueue.isEmpty()) {
            if (msgId != GLINK_MSG_BASE_STATUS)
                qDebug() << "No connection: clearing non-command message queue." << int(msgId);
            m_nonCmdMessageQueue.clear();
            m_periodicData.clear();
        }
        return;
    }

    if (!isMessageInFlight()) {
        sendMessage(msgId, data);
        return;
    }

    // Commands and periodic data ignore prepend; it moves only other messages to the front.
    if (msgId == GLINK_MSG_ID_CMD) {
        m_cmdMessageQueue.append({ msgId, data });
    } else if (msgId == GLINK_MSG_ID_PERIODIC_DATA) {
        // One entry stands for the newest periodic data.
        if (!hasPeriodicEntry())
            m_nonCmdMessageQueue.append({ msgId, QByteArray() });
        // If three periodic messages arrive while one message is in flight, a single entry is
        // queued, in the place of the first, and it goes out with the data of the third.
        m_periodicData = data;
    } else if (prepend) {
        m_nonCmdMessageQueue.prepend({ msgId, data });
    } else {
        m_nonCmdMessageQueue.append({ msgId, data });
    }
}

void GLinkConnection::messageSent(quint32 refNr)
{
    if (m_activeRefNr == REF_NR_INACTIVE) {
        if (refNr == REF_NR_INACTIVE)
            return;
        if (carriesActiveMask(refNr))
            qDebug() << "Slot messageSent() called with refNr" << refNr
                     << ", but this->m_activeRefNr == REF_NR_INACTIVE! IGNORED.";
        else
            qDebug() << "RefNr for inactive link. Ignored.";
        return;
    }

    // REF_NR_INACTIVE from the caller ends the wait whatever number is in flight. A different
    // number changes nothing, so the message in flight goes on waiting for its own.
    if (refNr == REF_NR_INACTIVE || refNr == m_activeRefNr) {
        m_activeRefNr = REF_NR_INACTIVE;
        sendNextMessage();
    } else if (carriesActiveMask(refNr)) {
        qDebug() << "Reference number mismatch in slot messageSent(): expected" << m_activeRefNr
                 << ","
                 << "got" << refNr;
    } else {
        qDebug() << "RefNr for inactive link. Ignored.";
    }
}

void GLinkConnection::sendNextMessage()
{
    RPGComGLinkMessage message;
    // Without a TCP transport the search covers all tunnel users, so the message may belong to
    // another connection. That owner sends it, under its own peer id and reference number, and
    // then waits for the acknowledgement.
    GLinkConnection* owner = m_gLink ? getNextMessage(message) : getNextFallbackMessage(message);
    if (owner)
        owner->sendMessage(message.msgId, message.data);
}

bool GLinkConnection::takeNonCmdMessage(RPGComGLinkMessage& message, bool skipServiceForward)
{
    while (!m_nonCmdMessageQueue.isEmpty()) {
        // The entry is removed before the test, so a skipped service message is dropped, not kept
        // for later.
        RPGComGLinkMessage entry = m_nonCmdMessageQueue.takeFirst();
        // The C-link's own traffic is not tunnelled through the C-link.
        if (skipServiceForward && entry.msgId == GLINK_MSG_ID_SERVICE_FORWARD)
            continue;
        if (entry.msgId == GLINK_MSG_ID_PERIODIC_DATA) {
            // The queued entry was only a placeholder with empty data; the newest data is filled
            // in at the moment of sending.
            entry.data = m_periodicData;
            m_periodicData.clear();
        }
        message = entry;
        return true;
    }
    return false;
}

GLinkConnection* GLinkConnection::getNextMessage(RPGComGLinkMessage& message)
{
    // Commands go before everything else, even messages that were prepended.
    if (!m_cmdMessageQueue.isEmpty()) {
        message = m_cmdMessageQueue.takeFirst();
        return this;
    }
    return takeNonCmdMessage(message, false) ? this : nullptr;
}

// Finds the next message for the shared tunnel in turn order. With users A, B, C and a call on B,
// start is 2 and the order is C, A, B; on C, start is 3, wraps to 0 and gives A, B, C. The caller
// comes last, so it sends again only if nobody else has a message of that kind.
GLinkConnection* GLinkConnection::getNextFallbackMessage(RPGComGLinkMessage& message)
{
    const QList<GLinkConnection*>& users = s_fallbackUser;
    const int ownIndex = users.indexOf(this);
    int start = ownIndex + 1;
    if (ownIndex < 0) {
        qDebug() << "GLinkConnection::getNextFallbackMessage: Invalid index, resetting...";
        qDebug() << "GLinkConnection::getNextFallbackMessage: Searched for index of" << this;
        qDebug() << "GLinkConnection::getNextFallbackMessage:  Fallback user count" << users.size();
        qDebug() << "GLinkConnection::getNextFallbackMessage:  Fallback user list:";
        for (const GLinkConnection* user : users)
            qDebug() << user;
        qDebug() << "GLinkConnection::getNextFallbackMessage:  End of fallback user list.";
        start = 1;
    }
    if (users.isEmpty())
        return nullptr;
    if (start >= users.size())
        start = 0;

    // Every user once, beginning with the one after this connection.
    QList<GLinkConnection*> order = users.mid(start);
    order += users.mid(0, start);

    // Two passes, so that a command of any user goes out before an ordinary message of any other.
    for (GLinkConnection* user : order) {
        if (!user->m_cmdMessageQueue.isEmpty()) {
            message = user->m_cmdMessageQueue.takeFirst();
            return user;
        }
    }
    for (GLinkConnection* user : order) {
        if (user->takeNonCmdMessage(message, true))
            return user;
    }
    return nullptr;
}
