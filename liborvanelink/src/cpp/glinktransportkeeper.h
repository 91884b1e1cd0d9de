#pragma once

#include "glinktransporttcp.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class QThread;
class QTimer;

// Keeps the G-link controller's TCP transports alive and apart: at most one
// exists at a time, each in a thread of its own, and the next one is made
// only once the released one's thread has ended and the pause after a
// connection has passed. Lives in the controller's thread and hands the
// transport's reports on through its own signals (same names and arguments).
//
// The rule behind it: a released transport is deleted in its own thread
// while that thread ends, and its queued reports may still be on their way.
// So nothing of a released transport is read after its deletion is posted,
// it is deleted here only once its thread has ended, and its reports are
// dropped except those the controller must still see: received commands,
// data and status, and a refused INITACK (a refusal that closes the
// connection always comes from a transport that has just been released).
class GLinkTransportKeeper : public QObject
{
    Q_OBJECT
public:
    // Makes a client transport, not yet moved or started.
    using Factory = std::function<GLinkTransportTcp*()>;

    // How long the destructor waits for a transport thread to end.
    static constexpr int ThreadStopWaitMs = 2000;

    // `reconnectPauseMs`: the pause after a release before the next
    // transport; the product uses the transport's own retry time.
    explicit GLinkTransportKeeper(Factory factory,
                                  int reconnectPauseMs = GLinkTransportTcp::ConnectRetryMs,
                                  QObject* parent = nullptr);
    // Ends the transport's thread and deletes the transport once it has ended.
    ~GLinkTransportKeeper() override;

    // Makes the next transport and starts its thread, unless one is held
    // (live, or released with its thread not yet ended) or the pause runs;
    // then the end of either tries again.
    void connectWhenDue();
    // Gives the live transport up: its deletion is posted to its thread,
    // which ends, and the pause starts. Anything else is ignored.
    void release(GLinkTransportTcp* transport);

    // The held transport that is not released: connecting or connected.
    bool isLive(const QObject* transport) const;
    // A transport is held, live or released with its thread not yet ended.
    bool holdsTransport() const { return m_held.thread != nullptr; }
    bool isPausing() const;

signals:
    void newConnection(quint16 remoteId, GLinkTransportTcp* p);
    // Also when the live transport's thread ends after it reported a
    // connection but not its end (remote id 0, as the client form reports).
    void closedConnection(quint16 remoteId);
    void readyReadFromGLink(quint16 remoteId, quint8 msgId, QByteArray data,
                            GLinkTransportBase* channel);
    void messageSent(quint16 remoteId, quint32 refNr, GLinkTransportBase* channel);

private:
    struct Held
    {
        // Compared and handed on only; `guard` tells whether it still exists.
        GLinkTransportTcp* transport = nullptr;
        QPointer<GLinkTransportTcp> guard;
        QThread* thread = nullptr;
        bool released = false;
        // It has reported a connection, so the controller knows it.
        bool connected = false;
    };

    void connectReports(GLinkTransportTcp* transport);
    void threadEnded(QThread* thread);

    const Factory m_factory;
    QTimer* m_pauseTimer = nullptr;
    Held m_held;
};
