#include "glinktransportkeeper.h"

#include "glinkmessages.h"
#include "system/threadtimers.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

GLinkTransportKeeper::GLinkTransportKeeper(Factory factory, int reconnectPauseMs, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setSingleShot(true);
    // Precise, as every protocol time here: a coarse timer fires up to 5 % early.
    m_pauseTimer->setTimerType(Qt::PreciseTimer);
    m_pauseTimer->setInterval(reconnectPauseMs);
    connect(m_pauseTimer, &QTimer::timeout, this, &GLinkTransportKeeper::connectWhenDue);
}

GLinkTransportKeeper::~GLinkTransportKeeper()
{
    if (!m_held.thread)
        return;
    m_held.thread->quit();
    if (!m_held.thread->wait(ThreadStopWaitMs)) {
        qWarning() << "GLinkTransportKeeper: a TCP transport thread did not end; left running";
        return;
    }
    // A released transport may have been deleted in its thread as it ended.
    delete m_held.guard.data();
    delete m_held.thread;
}

// Not before the pause after a connection's end has passed either: a base
// unit that accepts and then drops every connection (garbage, a refused INIT)
// is met once a second, not as fast as the threads can turn.
void GLinkTransportKeeper::connectWhenDue()
{
    if (m_held.thread || m_pauseTimer->isActive())
        return;
    GLinkTransportTcp* transport = m_factory();
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("GLinkTcp"));
    transport->moveToThread(thread);
    connect(thread, &QThread::started, transport, &GLinkTransportTcp::run);
    stopTimersWhenThreadEnds(thread, transport);
    connect(transport, &GLinkTransportTcp::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, this, [this, thread] { threadEnded(thread); });
    connectReports(transport);
    m_held = Held();
    m_held.transport = transport;
    m_held.guard = transport;
    m_held.thread = thread;
    thread->start(QThread::InheritPriority);
}

void GLinkTransportKeeper::release(GLinkTransportTcp* transport)
{
    if (!isLive(transport))
        return;
    m_held.released = true;
    m_pauseTimer->start();
    // Its thread runs an event loop: once the deletion is posted the
    // transport may be gone at any moment, so nothing of it is read from
    // here on (its thread is the one noted at its creation).
    transport->deleteLater();
    m_held.thread->quit();
}

bool GLinkTransportKeeper::isLive(const QObject* transport) const
{
    return transport && transport == m_held.transport && !m_held.released;
}

bool GLinkTransportKeeper::isPausing() const
{
    return m_pauseTimer->isActive();
}

// The reports arrive queued from the transport's thread, all of them before
// that thread's end (both are posted from there, in order), so `transport`
// cannot stand for a later transport here; it is only compared.
void GLinkTransportKeeper::connectReports(GLinkTransportTcp* transport)
{
    connect(transport, &GLinkTransportTcp::newConnection, this,
            [this, transport](quint16 remoteId, GLinkTransportTcp* p) {
                if (!isLive(transport)) {
                    qDebug() << "GLinkTransportKeeper: connection report of a released transport "
                                "ignored";
                    return;
                }
                if (p)
                    m_held.connected = true;
                emit newConnection(remoteId, p);
            });
    connect(transport, &GLinkTransportBase::closedConnection, this,
            [this, transport](quint16 remoteId) {
                if (!isLive(transport)) {
                    qDebug() << "GLinkTransportKeeper: closed connection of a released transport "
                                "ignored";
                    return;
                }
                // It never reported a connection: the controller does not
                // know it, and only the next transport is due.
                if (!m_held.connected) {
                    release(transport);
                    return;
                }
                emit closedConnection(remoteId);
            });
    connect(transport, &GLinkTransportBase::readyReadFromGLink, this,
            [this, transport](quint16 remoteId, quint8 msgId, QByteArray data,
                              GLinkTransportBase* channel) {
                // A released transport never brings the link up; its refusal
                // and what the base unit sent before still count.
                if (!isLive(transport) && msgId == GLINK_MSG_ID_INITACK
                    && GLinkInitAck(data).errorCode == GLinkInitAck::NO_ERROR) {
                    qDebug() << "GLinkTransportKeeper: INITACK of a released transport ignored";
                    return;
                }
                emit readyReadFromGLink(remoteId, msgId, data, channel);
            });
    // What was in flight on a released transport has been taken back by the
    // controller already.
    connect(transport, &GLinkTransportBase::messageSent, this,
            [this, transport](quint16 remoteId, quint32 refNr, GLinkTransportBase* channel) {
                if (isLive(transport))
                    emit messageSent(remoteId, refNr, channel);
            });
}

void GLinkTransportKeeper::threadEnded(QThread* thread)
{
    Q_ASSERT(thread == m_held.thread);
    // finished() is emitted just before the thread ends, and the thread then
    // carries out the deletions posted to it: wait for the end, so that
    // nothing runs there any more.
    thread->wait();
    // A transport ends its thread after reporting its connection closed,
    // which was handed on before this. One still live that had reported a
    // connection ended without that report: the controller hears it now (and
    // may release it in answer).
    if (!m_held.released && m_held.connected)
        emit closedConnection(0);
    delete m_held.guard.data();
    m_held = Held();
    delete thread;
    connectWhenDue();
}
