/*
 * Tests how GLinkConnection picks a link for one remote, queues its messages, numbers them and
 * reacts to acknowledgements. Tunnel and TcpRemote play the remote's end of a link: they record
 * the message frames that come out and feed acknowledgement frames back in. The transport then
 * reports messageSent, Router passes the report to the connection registered for that peer, and
 * the connection sends what waits next. Part of this travels as posted events, so a test runs
 * settle() or a timed wait before it compares. Connections on the tunnel share one static list of
 * fallback users, which must be empty again after a test. The last three tests put LibraryServer
 * on loopback in place of a hand-built connection.
 */
#include "glinkconnection.h"
#include "glinkmessages.h"
#include "glinktransportfallback.h"
#include "glinktransporttcp.h"
#include "libraryserver.h"
#include "logcapture.h"
#include "metatypes.h"

#include "crcstd32.h"
#include "glinkframes.h"

#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// The base side's per-remote connection, driven through real transports: the
// fallback transport (in this thread, its frames caught where the tunnel
// would take them) and accepting TCP transports on loopback, whose frames a
// plain QTcpSocket reads and acknowledges.

namespace {

// Typed as quint8 because QCOMPARE wants both sides to have the same type, and Frame keeps its ids
// as quint8. Where a test uses a raw GLINK_ constant in a comparison it has to cast it.
constexpr quint8 Cmd = GLINK_MSG_ID_CMD;
constexpr quint8 Periodic = GLINK_MSG_ID_PERIODIC_DATA;
constexpr quint8 MStop = GLINK_MSG_ID_M_STOP;
constexpr quint8 Status = GLINK_MSG_BASE_STATUS;
constexpr quint8 MsgType = GLINK_MSG_TYPE_MSG;
constexpr quint8 AckType = GLINK_MSG_TYPE_ACK;
// Upper limit in milliseconds for a wait. The QTRY macros return as soon as the condition holds,
// so the long limit costs time in a failing run and not in a passing one.
constexpr int WaitMs = 10000;

// One frame as this test reads it off a carrier.
struct Frame
{
    quint16 peer = 0;
    quint8 stream = 0;
    quint8 msgId = 0;
    quint8 msgType = 0;
    QByteArray body;
};

// Builds a message as the remote would send it. Commands travel on stream 0 and other messages on
// stream 1, so the INIT frames built here use stream 1.
QByteArray messageFrame(quint8 msgId, const QByteArray& body)
{
    return GLinkFrames::frameOf(msgId, body, MsgType, msgId == Cmd ? 0 : 1);
}

// An acknowledgement is matched by message id and stream, so both are copied from the frame being
// acknowledged.
QByteArray ackFrame(const Frame& acked)
{
    return GLinkFrames::ackOf(acked.msgId, acked.stream);
}

QByteArray initBody(quint16 remoteId)
{
    return GLinkFrames::initBody(remoteId, 0);
}

// Takes every whole frame from the front of `buffer`.
QList<Frame> takeFrames(QByteArray& buffer, quint16 peer)
{
    QList<Frame> frames;
    // Whole frames are removed from `buffer` and an incomplete tail stays there. A TCP reader must
    // therefore keep the same buffer between reads, since a frame may arrive in pieces.
    for (const QByteArray& whole : GLinkFrames::takeFrames(buffer)) {
        const GLinkHeader header(whole);
        // A damaged frame is left out of the result, so it shows up in a test as a missing
        // message, with the warning giving its bytes.
        if (!CrcStd32::check(whole)) {
            qWarning() << "test: frame with a bad CRC" << whole.toHex();
            continue;
        }
        Frame frame;
        frame.peer = peer;
        frame.stream = header.stream;
        frame.msgId = header.msgId;
        frame.msgType = header.msgType;
        // The body is cut by the size in the header, which keeps the bytes behind it, such as the
        // CRC, out of the comparisons.
        frame.body = whole.mid(GLinkHeader::HeaderBytes, header.size);
        frames.append(frame);
    }
    return frames;
}

// Runs the queued invocations and signals of this thread until none is left.
void settle()
{
    // Handling one event may post another, for example a report that makes the connection send its
    // next message, hence several passes. The fixed count also ends the loop if events keep
    // posting new ones. Sockets and timers are not served here, so cases over TCP need a QTRY wait
    // as well.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::sendPostedEvents();
}

// The base unit's single fallback tunnel: a real fallback transport in this
// thread; what it hands to the tunnel is recorded, and what the remotes send
// back is handed to it as the G-fallback service would.
class Tunnel : public QObject
{
    Q_OBJECT
public:
    Tunnel()
        : transport(nullptr, nullptr, nullptr)
    {
        connect(&transport, &GLinkTransportFallback::dataToServiceLayer, this,
                [this](quint16 peer, const QByteArray& data) {
                    // takeFrames() consumes the buffer it is given and the signal's argument is
                    // const, so it works on a copy. The copy is dropped afterwards, which means
                    // that a frame has to arrive whole in one signal.
                    QByteArray bytes = data;
                    for (const Frame& frame : takeFrames(bytes, peer)) {
                        // Acknowledgements the transport sends for itself are left out, so the
                        // size of `messages` counts messages alone.
                        if (frame.msgType == MsgType)
                            messages.append(frame);
                    }
                });
    }

    // The acknowledgement of the last message sent to `peer`.
    void ackLast(quint16 peer)
    {
        // Searches from the newest frame backwards because several remotes share the tunnel. With
        // frames for peers 1, 2, 1 recorded, ackLast(2) picks the middle one.
        for (int i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).peer == peer) {
                // The frame goes in through the transport, not straight to the connection, so the
                // whole way back is exercised: transport, messageSent report, Router, connection.
                // The settle() that follows lets the next waiting message come out before the
                // caller looks.
                transport.dataFromServiceLayer(peer, ackFrame(messages.at(i)));
                settle();
                return;
            }
        }
        QFAIL("no message for that peer");
    }

    GLinkTransportFallback transport;
    QList<Frame> messages;
};

// One TCP connection of a remote: a real accepting transport (run in this
// thread) on a connection accepted on loopback, and the remote's end as a
// plain socket that acknowledges heartbeats by itself.
class TcpRemote : public QTcpServer
{
    Q_OBJECT
public:
    explicit TcpRemote(quint16 remoteId)
        : remoteId(remoteId)
    {
    }

    // Connects and builds the transport; the caller owns it (a connection
    // given it releases it).
    GLinkTransportTcp* open()
    {
        // Port 0 lets the system pick a free port, so test programs running side by side don't
        // collide. Each failure in this method gives nullptr, which the callers check with
        // QVERIFY.
        if (!listen(QHostAddress::LocalHost, 0))
            return nullptr;
        socket.connectToHost(QHostAddress::LocalHost, serverPort());
        if (!socket.waitForConnected(WaitMs))
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        // waitForConnected() can succeed as soon as the system has completed the handshake, before
        // this server has handled the connection. incomingConnection() needs the event loop to
        // run, so events are processed until it has stored a descriptor or the time is up.
        while (descriptor < 0 && waited.elapsed() < WaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (descriptor < 0)
            return nullptr;
        // Connected before INIT is written, so no frame from the transport is missed. Heartbeats
        // are answered here and not recorded; otherwise they would upset the message counts of the
        // tests at moments that depend on timing.
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            buffer.append(socket.readAll());
            for (const Frame& frame : takeFrames(buffer, remoteId)) {
                if (frame.msgType != MsgType)
                    continue;
                if (frame.msgId == GLINK_MSG_ID_HEARTBEAT)
                    socket.write(ackFrame(frame));
                else
                    messages.append(frame);
            }
        });
        auto* transport = new GLinkTransportTcp(descriptor, 0, nullptr, nullptr, nullptr);
        transport->run();
        // The remote's INIT tells the transport whom it serves.
        QSignalSpy initSeen(transport, &GLinkTransportTcp::newConnection);
        socket.write(messageFrame(GLINK_MSG_ID_INIT, initBody(remoteId)));
        // The spy was set up before INIT was written, so the signal can't slip by unseen. Until a
        // connection takes the transport over it belongs to this method, which is why the failing
        // path deletes it.
        if (!initSeen.wait(WaitMs)) {
            delete transport;
            return nullptr;
        }
        return transport;
    }

    // Returns before the acknowledgement has had any effect: the transport reads it from its
    // socket once events are processed. Callers therefore wait with QTRY, unlike after
    // Tunnel::ackLast(), which settles by itself.
    void ackLast()
    {
        QVERIFY(!messages.isEmpty());
        socket.write(ackFrame(messages.last()));
    }

    const quint16 remoteId;
    QTcpSocket socket;
    QByteArray buffer;
    QList<Frame> messages;
    // A negative value means that no connection has been accepted yet; open() waits on that.
    qintptr descriptor = -1;

protected:
    // Overridden to keep the bare descriptor. The default implementation would wrap it in a
    // QTcpSocket, and then the transport under test could not take the connection over.
    void incomingConnection(qintptr socketDescriptor) override { descriptor = socketDescriptor; }
};

// What a base-unit program does with a transport's reports: hand every
// acknowledgement to the remote's connection, and drop a closed tunnel.
class Router : public QObject
{
    Q_OBJECT
public:
    // A default Router watches nothing. Tests use it when the transport is made later, or when
    // they want to call messageSent() on the connection themselves without a second report coming
    // in.
    Router() = default;
    explicit Router(GLinkTransportBase* watched) { watch(watched); }
    void watch(GLinkTransportBase* transport)
    {
        connect(transport, &GLinkTransportBase::messageSent, this,
                [this](quint16 peer, quint32 refNr, GLinkTransportBase*) {
                    // Recorded before the lookup, so a report for a peer without a registered
                    // connection is still counted.
                    refNrs.append(refNr);
                    if (GLinkConnection* connection = connections.value(peer))
                        connection->messageSent(refNr);
                });
    }
    void dropClosedTunnel(GLinkTransportFallback* tunnel)
    {
        // Removing the tunnel is left to the program: the transport merely reports the peer as
        // closed, and setFallbackLink(nullptr) lets the connection choose its link again.
        connect(tunnel, &GLinkTransportBase::closedConnection, this, [this](quint16 peer) {
            if (GLinkConnection* connection = connections.value(peer))
                connection->setFallbackLink(nullptr);
        });
    }

    // Keyed by remote id and not owning. An entry must be taken out before its connection is
    // destroyed if reports for that remote can still arrive, because the pointer is used without a
    // further check.
    QHash<quint16, GLinkConnection*> connections;
    QList<quint32> refNrs;
};

QList<QByteArray> bodies(const QList<Frame>& frames)
{
    QList<QByteArray> result;
    for (const Frame& frame : frames)
        result.append(frame.body);
    return result;
}

// Splits at spaces, so a body listed in a table must not contain one. Bodies such as "over the
// tunnel" are compared directly or just counted.
QList<QByteArray> split(const QString& list)
{
    QList<QByteArray> result;
    for (const QString& item : list.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.append(item.toLatin1());
    return result;
}

// One enqueue of a table row: "<msgId>:<data>" or "<msgId>:<data>:front".
void enqueueItem(GLinkConnection& connection, const QString& item)
{
    // For example, "8:s2:front" enqueues body "s2" with message id 8 and asks for it to be put in
    // front, while "3:c1" appends "c1" with id 3. An item without a colon is not allowed, as the
    // second part is read unconditionally.
    const QStringList parts = item.split(QLatin1Char(':'));
    connection.enqueueMessage(quint8(parts.at(0).toUInt()), parts.at(1).toLatin1(),
                              parts.size() > 2 && parts.at(2) == QLatin1String("front"));
}

} // namespace

// Each slot, and each row of a _data table, builds its own transports and connections. Transports
// and helpers that a connection merely borrows are declared before it, so that they are destroyed
// after it.
class TestGLinkConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Which link carries the traffic.
    void activeLinkChoice_data();
    void activeLinkChoice();
    void initOverUnknownChannelIsIgnored();
    void initWithNullChannelEndsTheProcess();

    // One message in flight, queues and their order.
    void oneMessageInFlightOverTheTunnel();
    void queueOrder_data();
    void queueOrder();
    void withoutActiveLinkMessagesAreDroppedAndQueuesEmptied_data();
    void withoutActiveLinkMessagesAreDroppedAndQueuesEmptied();
    void disconnectTimeFollowsTheTransports();

    // Reference numbers.
    void referenceNumbersNameTheLink();
    void referenceCounterWraps();
    void messageSentChecksTheReferenceNumber_data();
    void messageSentChecksTheReferenceNumber();
    void acknowledgementFromThePreviousLinkIsIgnored();

    // The shared tunnel.
    void roundRobinServesTheOtherRemoteFirst_data();
    void roundRobinServesTheOtherRemoteFirst();
    void destroyedConnectionLeavesTheTunnelUsers();
    void addingATransportSendsNothingWhileAMessageIsInFlight();
    void tcpInitClosesTheTunnelAndTakesOver();

    // The library-mode base-unit server over loopback.
    void libraryServerAnswersInitAndExchangesMessages();
    void libraryServerHoldsMessagesUntilAcknowledged();
    void libraryServerWithClientTransportOfTheLibrary();

private:
    // A connection on the tunnel with the remote's INIT seen.
    std::unique_ptr<GLinkConnection> tunnelConnection(Tunnel& tunnel, Router& router, quint16 peer);
};

void TestGLinkConnection::initTestCase()
{
    registerOrvaneMetaTypes();
}

// Qt Test runs this after each test function and after each table row. Deferred deletions are
// asked for by event type because no event loop is there to return to and carry them out.
void TestGLinkConnection::cleanup()
{
    // Transports released by connections go with deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The user list is static and would carry a forgotten connection over into the next test,
    // where the round robin could visit it.
    QVERIFY(GLinkConnection::fallbackUsers().isEmpty());
}

std::unique_ptr<GLinkConnection> TestGLinkConnection::tunnelConnection(Tunnel& tunnel,
                                                                       Router& router, quint16 peer)
{
    // The tunnel is handed over first and made active by the INIT afterwards; a transport that is
    // merely set carries nothing. The caller must keep the tunnel alive longer than the returned
    // connection.
    auto connection = std::make_unique<GLinkConnection>(peer, &tunnel.transport, nullptr);
    connection->initChannel(&tunnel.transport);
    router.connections.insert(peer, connection.get());
    return connection;
}

void TestGLinkConnection::activeLinkChoice_data()
{
    QTest::addColumn<bool>("withTcp");
    QTest::addColumn<bool>("tcpInited");
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<bool>("fallbackInited");
    QTest::addColumn<int>("expected");

    // A link counts once INIT has arrived over it, not when its transport is set. With both
    // transports set and no INIT the answer is therefore NONE.
    QTest::newRow("no INIT yet: none")
        << true << false << true << false << int(GLinkConnection::NONE);
    QTest::newRow("TCP initialised") << true << true << false << false << int(GLinkConnection::TCP);
    QTest::newRow("tunnel initialised")
        << false << false << true << true << int(GLinkConnection::FALLBACK);
    QTest::newRow("both initialised: the tunnel")
        << true << true << true << true << int(GLinkConnection::FALLBACK);
    // The tunnel is preferred over TCP only if it has had its own INIT, so here TCP stays active.
    QTest::newRow("TCP initialised, tunnel only set")
        << true << true << true << false << int(GLinkConnection::TCP);
}

void TestGLinkConnection::activeLinkChoice()
{
    QFETCH(bool, withTcp);
    QFETCH(bool, tcpInited);
    QFETCH(bool, withFallback);
    QFETCH(bool, fallbackInited);
    QFETCH(int, expected);

    GLinkTransportFallback tunnel(nullptr, nullptr, nullptr);
    // Never started: nothing is sent in this case.
    auto* tcp = new GLinkTransportTcp(QHostAddress::LocalHost, 1, 0, nullptr, nullptr);
    // The connection takes over the TCP transport and releases it, while the tunnel is shared and
    // stays with the test.
    GLinkConnection connection(7, tcp, nullptr);
    QCOMPARE(connection.activeLinkType(), GLinkConnection::NONE);
    // Setting nullptr gives the transport back without deleting it, so rows without TCP delete it
    // themselves at the end.
    if (!withTcp)
        QCOMPARE(connection.setGLink(nullptr), GLinkConnection::NONE);
    if (withFallback)
        connection.setFallbackLink(&tunnel);
    if (tcpInited)
        connection.initChannel(tcp);
    if (fallbackInited)
        connection.initChannel(&tunnel);

    QCOMPARE(int(connection.activeLinkType()), expected);
    // Having the tunnel set does not make a connection one of its users; it is listed while the
    // tunnel is its active link. In the row where the tunnel is only set, the list must not
    // contain it.
    QCOMPARE(GLinkConnection::fallbackUsers().contains(&connection),
             expected == GLinkConnection::FALLBACK);
    if (!withTcp)
        delete tcp;
}

void TestGLinkConnection::initOverUnknownChannelIsIgnored()
{
    GLinkTransportFallback tunnel(nullptr, nullptr, nullptr);
    GLinkTransportFallback other(nullptr, nullptr, nullptr);
    GLinkConnection connection(7, &tunnel, nullptr);
    LogCapture log;
    // `other` is neither the TCP transport nor the tunnel given to this connection. Such an INIT
    // must not activate anything, not even the tunnel that is set.
    connection.initChannel(&other);
    QVERIFY(log.contains(QStringLiteral("INIT FOR UNKNOWN CHANNEL! IGNORED.")));
    QCOMPARE(connection.activeLinkType(), GLinkConnection::NONE);
}

void TestGLinkConnection::initWithNullChannelEndsTheProcess()
{
    // The fatal end is seen in a child run of this program.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() sees this variable and makes the fatal call instead of running the tests. Without it
    // the child would run the whole test program again, including this test.
    env.insert(QStringLiteral("TST_GLINKCONNECTION_NULL_INIT"), QStringLiteral("1"));
    // Puts the message type in front of the text, so the check below can tell a fatal message from
    // a warning with the same words.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    // In a build with the address sanitizer, this leaves the abort to end the process as a crash,
    // which the exit status check relies on, and keeps a leak report out of the output.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(WaitMs * 2));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("fatal: NULL channel init!")), qPrintable(err));
}

void TestGLinkConnection::oneMessageInFlightOverTheTunnel()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto connection = tunnelConnection(tunnel, router, 7);

    // The first message finds the link idle and goes out, the second has to wait for its
    // acknowledgement. Both go through the same call, so the caller need not know which case
    // applies.
    connection->enqueueMessage(Cmd, "first", false);
    connection->enqueueMessage(Cmd, "second", false);
    settle();
    QCOMPARE(bodies(tunnel.messages), split("first"));
    QCOMPARE(tunnel.messages.first().peer, quint16(7));

    tunnel.ackLast(7);
    QCOMPARE(bodies(tunnel.messages), split("first second"));
    tunnel.ackLast(7);
    // Nothing left: the acknowledgement sends nothing further.
    QCOMPARE(tunnel.messages.size(), 2);
    // Two messages, two reports: the second acknowledgement is reported too, although nothing is
    // left to send.
    QCOMPARE(router.refNrs.size(), 2);
}

void TestGLinkConnection::queueOrder_data()
{
    QTest::addColumn<bool>("overTcp");
    // Enqueued while the message "busy" is in flight.
    QTest::addColumn<QStringList>("enqueued");
    // Sent after "busy", one per acknowledgement.
    QTest::addColumn<QString>("sent");

    // Commands have a queue of their own that is emptied first. Here s1 and s2 enter the
    // non-command queue, c1 the command queue, and the order becomes c1, s1, s2.
    QTest::newRow("a command overtakes the non-command messages")
        << false << QStringList { "8:s1", "7:s2", "3:c1" } << "c1 s1 s2";
    QTest::newRow("commands keep their order")
        << false << QStringList { "3:c1", "8:s1", "3:c2" } << "c1 c2 s1";
    QTest::newRow("prepend puts a message in front")
        << false << QStringList { "8:s1", "8:s2:front" } << "s2 s1";
    // Prepending works inside a message's own queue. s2 goes in front of s1, but c1 in the command
    // queue still leaves first.
    QTest::newRow("a prepended command still goes behind the commands")
        << false << QStringList { "3:c1", "8:s1", "8:s2:front" } << "c1 s2 s1";
    // p2 takes over the place of p1 instead of being appended, so the newer data leaves ahead of
    // s1 and p1 is never sent. This keeps periodic data from piling up behind a slow link.
    QTest::newRow("two periodic data: one entry with the newer data")
        << false << QStringList { "4:p1", "8:s1", "4:p2" } << "p2 s1";
    // Both f1 and f2 are passed over and don't use up an acknowledgement: the one for "busy"
    // already brings out s1.
    QTest::newRow("service forward is not sent through the tunnel")
        << false << QStringList { "5:f1", "8:s1", "5:f2" } << "s1";
    QTest::newRow("service forward goes over TCP")
        << true << QStringList { "5:f1", "8:s1" } << "f1 s1";
    QTest::newRow("over TCP a command overtakes too")
        << true << QStringList { "4:p1", "8:s1", "3:c1", "4:p2" } << "c1 p2 s1";
}

void TestGLinkConnection::queueOrder()
{
    QFETCH(bool, overTcp);
    QFETCH(QStringList, enqueued);
    QFETCH(QString, sent);

    Tunnel tunnel;
    TcpRemote remote(7);
    Router router;
    std::unique_ptr<GLinkConnection> connection;
    if (overTcp) {
        GLinkTransportTcp* tcp = remote.open();
        QVERIFY(tcp);
        router.watch(tcp);
        connection = std::make_unique<GLinkConnection>(7, tcp, nullptr);
        router.connections.insert(7, connection.get());
        connection->initChannel(tcp);
    } else {
        router.watch(&tunnel.transport);
        connection = tunnelConnection(tunnel, router, 7);
    }
    QList<Frame>& messages = overTcp ? remote.messages : tunnel.messages;

    // Occupies the link, so that the items below pile up in the queues and their order becomes
    // visible. On an idle link the first item would leave at once, whatever its priority.
    connection->enqueueMessage(MStop, "busy", false);
    for (const QString& item : enqueued)
        enqueueItem(*connection, item);
    settle();
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, WaitMs);

    const QList<QByteArray> expected = split(sent);
    // After "busy" and i earlier messages, this acknowledgement must bring out exactly one more,
    // hence i + 2. For "c1 s1 s2" the recorded count goes 2, 3, 4.
    for (int i = 0; i < expected.size(); ++i) {
        if (overTcp)
            remote.ackLast();
        else
            tunnel.ackLast(7);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), i + 2, WaitMs);
    }
    QCOMPARE(bodies(messages), split(QStringLiteral("busy ") + sent));
    // The periodic-data entry went out with msgId 4.
    for (const Frame& frame : messages)
        QCOMPARE(frame.body.startsWith('p'), frame.msgId == Periodic);

    // Nothing further waits.
    if (overTcp)
        remote.ackLast();
    else
        tunnel.ackLast(7);
    // Waiting for the last report makes the next check meaningful: once the connection has been
    // told that its final message is through, anything still queued would be sent.
    QTRY_COMPARE_WITH_TIMEOUT(router.refNrs.size(), expected.size() + 1, WaitMs);
    settle();
    QCOMPARE(messages.size(), expected.size() + 1);
}

void TestGLinkConnection::withoutActiveLinkMessagesAreDroppedAndQueuesEmptied_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<int>("droppedMsgId");
    QTest::addColumn<QStringList>("lines");

    const QString cmdLine = QStringLiteral("No connection: clearing command message queue. ");
    const QString nonCmdLine
        = QStringLiteral("No connection: clearing non-command message queue. ");
    // Enqueueing without a link empties both queues and drops the new message as well. Each
    // cleared queue gives one line that ends in the id of the message that caused it, here 3.
    QTest::newRow("both queues, a command dropped")
        << QStringList { "3:c1", "8:s1", "4:p1" } << 3
        << QStringList { cmdLine + "3", nonCmdLine + "3" };
    // Id 8 triggers the clearing as well, yet the line about the non-command queue is not logged
    // although s1 waits there.
    QTest::newRow("base status dropped: the non-command line is left out")
        << QStringList { "3:c1", "8:s1" } << 8 << QStringList { cmdLine + "8" };
    QTest::newRow("only the non-command queue")
        << QStringList { "4:p1" } << 4 << QStringList { nonCmdLine + "4" };
    QTest::newRow("empty queues: no line") << QStringList() << 3 << QStringList();
}

void TestGLinkConnection::withoutActiveLinkMessagesAreDroppedAndQueuesEmptied()
{
    QFETCH(QStringList, queued);
    QFETCH(int, droppedMsgId);
    QFETCH(QStringList, lines);

    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto connection = tunnelConnection(tunnel, router, 7);
    // Stays unacknowledged, so the queued items are still waiting when the tunnel is taken away.
    connection->enqueueMessage(MStop, "busy", false);
    for (const QString& item : queued)
        enqueueItem(*connection, item);
    settle();

    // The tunnel is removed: no link left.
    QCOMPARE(connection->setFallbackLink(nullptr), GLinkConnection::NONE);
    // Capturing starts after the tunnel has been removed, so the count below covers just the lines
    // caused by the dropped message.
    LogCapture log;
    connection->enqueueMessage(quint8(droppedMsgId), "dropped", false);
    for (const QString& line : lines)
        QVERIFY2(log.messages(QtDebugMsg).contains(line), qPrintable(log.messages().join('\n')));
    // The lines above are looked up one by one, so an additional one would go unnoticed without
    // this count.
    QCOMPARE(log.count(QStringLiteral("No connection:")), lines.size());

    // Back on the tunnel: nothing of the old queues is left over.
    connection->setFallbackLink(&tunnel.transport);
    // Setting the tunnel again is not enough; it needs a new INIT before it carries messages.
    connection->initChannel(&tunnel.transport);
    connection->enqueueMessage(Cmd, "fresh", false);
    settle();
    // An acknowledgement brings out whatever waits next. If c1 or s1 had survived the clearing, it
    // would appear beside "fresh" in the exact comparison below.
    tunnel.ackLast(7);
    QCOMPARE(bodies(tunnel.messages), split("busy fresh"));
}

void TestGLinkConnection::disconnectTimeFollowsTheTransports()
{
    GLinkTransportFallback tunnel(nullptr, nullptr, nullptr);
    GLinkConnection connection(7, &tunnel, nullptr);
    // Zero means that a transport is present. No INIT is sent in this test, so the time depends on
    // the transports being set and not on a link being active.
    QCOMPARE(connection.disconnectTime(), qint64(0));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Removing the last transport stamps the current time in milliseconds. It is checked against
    // clock readings from before and after, as the exact value can't be known.
    QCOMPARE(connection.setFallbackLink(nullptr), GLinkConnection::NONE);
    QVERIFY(connection.disconnectTime() >= before);
    QVERIFY(connection.disconnectTime() <= QDateTime::currentMSecsSinceEpoch());

    connection.setFallbackLink(&tunnel);
    QCOMPARE(connection.disconnectTime(), qint64(0));
}

void TestGLinkConnection::referenceNumbersNameTheLink()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto onTunnel = tunnelConnection(tunnel, router, 7);
    onTunnel->enqueueMessage(Cmd, "a", false);
    settle();
    tunnel.ackLast(7);
    onTunnel->enqueueMessage(Cmd, "b", false);
    settle();
    tunnel.ackLast(7);
    // The top hexadecimal digit names the link, 2 for the tunnel and 1 for TCP, and the rest is a
    // counter that starts at 1. The second message over the tunnel thus gets 0x20000002.
    QCOMPARE(router.refNrs, (QList<quint32> { 0x20000001u, 0x20000002u }));

    TcpRemote remote(8);
    GLinkTransportTcp* tcp = remote.open();
    QVERIFY(tcp);
    Router tcpRouter;
    tcpRouter.watch(tcp);
    GLinkConnection onTcp(8, tcp, nullptr);
    tcpRouter.connections.insert(8, &onTcp);
    onTcp.initChannel(tcp);
    onTcp.enqueueMessage(Cmd, "c", false);
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 1, WaitMs);
    remote.ackLast();
    // The counter belongs to the connection, so this one starts at 1 again although the other has
    // used two numbers already.
    QTRY_COMPARE_WITH_TIMEOUT(tcpRouter.refNrs, QList<quint32> { 0x10000001u }, WaitMs);
}

void TestGLinkConnection::referenceCounterWraps()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto connection = tunnelConnection(tunnel, router, 7);
    // Set directly because counting up there would take hundreds of millions of messages.
    connection->m_nextRefNr = GLinkConnection::RefNrCounterMax;

    for (const char* body : { "last", "wrapped" }) {
        connection->enqueueMessage(Cmd, body, false);
        settle();
        tunnel.ackLast(7);
    }
    // The largest counter value is still used: 0x0FFFFFFE with the tunnel's digit gives
    // 0x2FFFFFFE. The next number goes back to 1 and not to 0, so the counter neither spills into
    // the link digit nor yields a bare link number.
    QCOMPARE(router.refNrs, (QList<quint32> { 0x2FFFFFFEu, 0x20000001u }));
}

void TestGLinkConnection::messageSentChecksTheReferenceNumber_data()
{
    QTest::addColumn<bool>("inFlight");
    QTest::addColumn<quint32>("refNr");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("nextSent");

    // The message in flight on the tunnel carries 0x20000001.
    QTest::newRow("idle, zero: nothing") << false << 0u << QString() << false;
    // 0x20000005 is 536870917 in decimal, as the log prints it. The link digit fits the tunnel, so
    // the number passes the link check and is turned down because nothing is in flight.
    QTest::newRow("idle, a number of the active link")
        << false << 0x20000005u
        << "Slot messageSent() called with refNr 536870917 , but this->m_activeRefNr == "
           "REF_NR_INACTIVE! IGNORED."
        << false;
    QTest::newRow("idle, a number of another link")
        << false << 0x10000001u << "RefNr for inactive link. Ignored." << false;
    QTest::newRow("in flight, the same number") << true << 0x20000001u << QString() << true;
    // Zero is accepted for whatever is in flight, without a comparison of numbers.
    QTest::newRow("in flight, zero acknowledges it") << true << 0u << QString() << true;
    // The message in flight must stay in flight: a wrong number is logged, and "next" keeps
    // waiting.
    QTest::newRow("in flight, another number of the active link")
        << true << 0x20000002u
        << "Reference number mismatch in slot messageSent(): expected 536870913 , got 536870914"
        << false;
    QTest::newRow("in flight, a number of another link")
        << true << 0x10000001u << "RefNr for inactive link. Ignored." << false;
    // Without a link digit the value 1 matches no active link, even though the counter part is
    // that of the message in flight.
    QTest::newRow("in flight, a bare counter value")
        << true << 1u << "RefNr for inactive link. Ignored." << false;
}

void TestGLinkConnection::messageSentChecksTheReferenceNumber()
{
    QFETCH(bool, inFlight);
    QFETCH(quint32, refNr);
    QFETCH(QString, line);
    QFETCH(bool, nextSent);

    Tunnel tunnel;
    // Watches nothing, so the connection hears of acknowledgements through the direct calls in
    // this test alone.
    Router router;
    auto connection = tunnelConnection(tunnel, router, 7);
    connection->enqueueMessage(Cmd, "first", false);
    // Both branches start from "first" being sent. Either "next" waits behind it, or the message
    // is reported as sent at once, which leaves the connection idle. That report may come before
    // settle(), because the message counts as in flight as soon as enqueueMessage() returns.
    if (inFlight)
        connection->enqueueMessage(Cmd, "next", false);
    else
        connection->messageSent(0x20000001u);
    settle();

    // Started after the preparation, so that the exact comparison of debug lines sees just the
    // call under test.
    LogCapture log;
    connection->messageSent(refNr);
    settle();
    if (line.isEmpty())
        QCOMPARE(log.messages(QtDebugMsg).size(), 0);
    else
        QCOMPARE(log.messages(QtDebugMsg), QStringList { line });
    QCOMPARE(bodies(tunnel.messages), split(nextSent ? "first next" : "first"));
}

void TestGLinkConnection::acknowledgementFromThePreviousLinkIsIgnored()
{
    TcpRemote remote(7);
    GLinkTransportTcp* tcp = remote.open();
    QVERIFY(tcp);
    Tunnel tunnel;
    GLinkConnection connection(7, tcp, nullptr);
    connection.setFallbackLink(&tunnel.transport);
    connection.initChannel(tcp);
    connection.enqueueMessage(Cmd, "over tcp", false);
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 1, WaitMs);

    // The remote falls back to the tunnel while the TCP message is in flight.
    connection.initChannel(&tunnel.transport);
    QCOMPARE(connection.activeLinkType(), GLinkConnection::FALLBACK);
    LogCapture log;
    connection.messageSent(0x10000001u);
    QVERIFY(log.contains(QStringLiteral("RefNr for inactive link. Ignored.")));

    // The tunnel is free: a new message goes out at once, with its own number.
    connection.enqueueMessage(Cmd, "over the tunnel", false);
    settle();
    QCOMPARE(tunnel.messages.size(), 1);
    QCOMPARE(tunnel.messages.first().body, QByteArray("over the tunnel"));
}

void TestGLinkConnection::roundRobinServesTheOtherRemoteFirst_data()
{
    // Remote A (id 1) and B (id 2) share the tunnel, A took it first. Each
    // has one message in flight ("a1", "b1", B's sent last) and two waiting.
    QTest::addColumn<QStringList>("waitingA");
    QTest::addColumn<QStringList>("waitingB");
    // The acknowledgements, by remote ("A" or "B"), each for the remote's
    // last sent message.
    QTest::addColumn<QString>("acks");
    QTest::addColumn<QString>("sent");

    // The search for the next message starts behind the remote whose acknowledgement came in. A's
    // brings out b2, then B's brings out a2, so one busy remote can't keep the tunnel to itself.
    QTest::newRow("after A's acknowledgement B goes first")
        << QStringList { "8:a2" } << QStringList { "8:b2" } << "A B"
        << "a1 b1 b2 a2";
    QTest::newRow("after B's acknowledgement A goes first")
        << QStringList { "8:a2" } << QStringList { "8:b2" } << "B A"
        << "a1 b1 a2 b2";
    // Command queues of the users are searched before the non-command ones. A's own command "ac"
    // therefore beats B's waiting b2, although B would be next in turn; b2 follows on A's second
    // acknowledgement.
    QTest::newRow("commands first across the remotes")
        << QStringList { "3:ac" } << QStringList { "8:b2" } << "A A B"
        << "a1 b1 ac b2";
    QTest::newRow("a remote with nothing waiting is passed over")
        << QStringList { "8:a2", "8:a3" } << QStringList() << "A A"
        << "a1 b1 a2 a3";
    // "bf" can't travel through the tunnel and must not cost B its turn: b2 behind it goes out on
    // the same acknowledgement.
    QTest::newRow("service forward on the tunnel is skipped, the message behind it is sent")
        << QStringList { "8:a2" } << QStringList { "5:bf", "8:b2" } << "A B"
        << "a1 b1 b2 a2";
}

void TestGLinkConnection::roundRobinServesTheOtherRemoteFirst()
{
    QFETCH(QStringList, waitingA);
    QFETCH(QStringList, waitingB);
    QFETCH(QString, acks);
    QFETCH(QString, sent);

    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto a = tunnelConnection(tunnel, router, 1);
    auto b = tunnelConnection(tunnel, router, 2);
    // Users are listed in the order in which they became active, and the expected orders in the
    // table depend on A being in front of B.
    QCOMPARE(GLinkConnection::fallbackUsers(), (QList<GLinkConnection*> { a.get(), b.get() }));

    a->enqueueMessage(Status, "a1", false);
    b->enqueueMessage(Status, "b1", false);
    for (const QString& item : waitingA)
        enqueueItem(*a, item);
    for (const QString& item : waitingB)
        enqueueItem(*b, item);
    settle();
    QCOMPARE(bodies(tunnel.messages), split("a1 b1"));

    // An acknowledgement reaches the connection the way the program routes
    // the transport's report: by the remote's id and reference number.
    for (const QString& ack : acks.split(QLatin1Char(' '))) {
        GLinkConnection* user = ack == QLatin1String("A") ? a.get() : b.get();
        // Zero fits whatever number that remote has in flight, so the table needs no reference
        // numbers.
        user->messageSent(0);
        settle();
    }
    QCOMPARE(bodies(tunnel.messages), split(sent));
    // The bodies begin with the letter of their remote. This catches a message taken from one
    // remote's queue but sent to the other.
    for (const Frame& frame : tunnel.messages)
        QCOMPARE(frame.peer, quint16(frame.body.startsWith('a') ? 1 : 2));
}

void TestGLinkConnection::destroyedConnectionLeavesTheTunnelUsers()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto a = tunnelConnection(tunnel, router, 1);
    auto b = tunnelConnection(tunnel, router, 2);
    auto c = tunnelConnection(tunnel, router, 3);
    b->enqueueMessage(Status, "b1", false);
    b->enqueueMessage(Status, "b2", false);
    settle();

    // Taken out first, since Router keeps a plain pointer that would dangle after the reset.
    router.connections.remove(1);
    a.reset();
    QCOMPARE(GLinkConnection::fallbackUsers(), (QList<GLinkConnection*> { b.get(), c.get() }));

    // The round robin goes on among the others without visiting the
    // destroyed one.
    tunnel.ackLast(2);
    QCOMPARE(bodies(tunnel.messages), split("b1 b2"));
    // Goes out at once although b2 has not been acknowledged: the limit of one message in flight
    // holds per remote and not for the tunnel as a whole.
    c->enqueueMessage(Status, "c1", false);
    settle();
    QCOMPARE(bodies(tunnel.messages), split("b1 b2 c1"));

    c.reset();
    b.reset();
    QVERIFY(GLinkConnection::fallbackUsers().isEmpty());
}

void TestGLinkConnection::addingATransportSendsNothingWhileAMessageIsInFlight()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    auto connection = tunnelConnection(tunnel, router, 7);
    connection->enqueueMessage(Status, "first", false);
    connection->enqueueMessage(Status, "waiting", false);
    settle();

    // The remote's TCP connection is accepted (no INIT over it yet): the
    // tunnel still carries the traffic, and the waiting message stays behind
    // the one in flight instead of replacing it.
    auto* tcp = new GLinkTransportTcp(QHostAddress::LocalHost, 1, 0, nullptr, nullptr);
    QCOMPARE(connection->setGLink(tcp), GLinkConnection::FALLBACK);
    settle();
    QCOMPARE(bodies(tunnel.messages), split("first"));

    tunnel.ackLast(7);
    QCOMPARE(bodies(tunnel.messages), split("first waiting"));
    // The acknowledgement still carries the number of "first". Had "waiting" been sent when the
    // transport was added, the number in flight would have changed.
    QCOMPARE(router.refNrs, QList<quint32> { 0x20000001u });
}

void TestGLinkConnection::tcpInitClosesTheTunnelAndTakesOver()
{
    Tunnel tunnel;
    Router router(&tunnel.transport);
    // Without this the tunnel would stay set after it reports the remote as closed, and the
    // connection would not be moved to TCP.
    router.dropClosedTunnel(&tunnel.transport);
    auto connection = tunnelConnection(tunnel, router, 7);
    // Stays in flight without an acknowledgement. When TCP takes over it is not sent again; the
    // check at the end expects "waiting" alone on the TCP side.
    connection->enqueueMessage(Status, "on the tunnel", false);
    connection->enqueueMessage(Cmd, "waiting", false);
    settle();
    QCOMPARE(tunnel.messages.size(), 1);

    // The remote's TCP link comes up and it sends INIT over it.
    TcpRemote remote(7);
    GLinkTransportTcp* tcp = remote.open();
    QVERIFY(tcp);
    router.watch(tcp);
    QCOMPARE(connection->setGLink(tcp), GLinkConnection::FALLBACK);
    connection->initChannel(tcp);
    // Attached after initChannel() and still in time, because the tunnel reports the closing from
    // a posted event that runs in settle().
    QSignalSpy closed(&tunnel.transport, &GLinkTransportBase::closedConnection);
    settle();
    // The tunnel reports the remote gone; the program removes it, and TCP
    // carries the waiting message.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().at(0).value<quint16>(), quint16(7));
    QCOMPARE(connection->activeLinkType(), GLinkConnection::TCP);
    QVERIFY(!GLinkConnection::fallbackUsers().contains(connection.get()));
    QTRY_COMPARE_WITH_TIMEOUT(bodies(remote.messages), split("waiting"), WaitMs);
    QCOMPARE(tunnel.messages.size(), 1);
}

void TestGLinkConnection::libraryServerAnswersInitAndExchangesMessages()
{
    LibraryServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy initialised(&server, &LibraryServer::remoteInitialised);
    QSignalSpy closed(&server, &LibraryServer::remoteClosed);

    // Used just for its socket and its message list; open() is not called, since LibraryServer
    // does the accepting and builds the transport. That is why the reading is connected here.
    TcpRemote remote(0x1234);
    QTcpSocket& socket = remote.socket;
    QByteArray buffer;
    QList<Frame> acks;
    connect(&socket, &QTcpSocket::readyRead, this, [&] {
        buffer.append(socket.readAll());
        for (const Frame& frame : takeFrames(buffer, 0x1234)) {
            // Unlike TcpRemote's own handler this one keeps acknowledgements, so the test can
            // check that the server confirms what the remote sends.
            if (frame.msgType == AckType)
                acks.append(frame);
            else if (frame.msgId == GLINK_MSG_ID_HEARTBEAT)
                socket.write(ackFrame(frame));
            else
                remote.messages.append(frame);
        }
    });
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(WaitMs));
    socket.write(messageFrame(GLINK_MSG_ID_INIT, initBody(0x1234)));

    // INIT is acknowledged and answered with INITACK 0.
    QTRY_COMPARE_WITH_TIMEOUT(initialised.count(), 1, WaitMs);
    QCOMPARE(initialised.first().at(0).value<quint16>(), quint16(0x1234));
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 1, WaitMs);
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().msgId, quint8(GLINK_MSG_ID_INIT));
    QCOMPARE(remote.messages.first().msgId, quint8(GLINK_MSG_ID_INITACK));
    // The reply has a fixed length of 42 bytes, and with error code 0 and no text they are all
    // zero.
    QCOMPARE(remote.messages.first().body, QByteArray(42, '\0'));
    GLinkConnection* connection = server.connection(0x1234);
    QVERIFY(connection);
    QCOMPARE(connection->activeLinkType(), GLinkConnection::TCP);

    // Messages to the remote, one per acknowledgement.
    QSignalSpy acknowledged(&server, &LibraryServer::messageAcknowledged);
    // INITACK goes through the connection like any other message and takes the first reference
    // number, 0x10000001. Until it is acknowledged, nothing further would be sent.
    remote.ackLast();
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged.count(), 1, WaitMs);
    QCOMPARE(acknowledged.first().at(1).value<quint32>(), 0x10000001u);
    QVERIFY(server.sendToRemote(0x1234, Cmd, "go"));
    QVERIFY(server.sendToRemote(0x1234, Periodic, "table"));
    // An id that never sent INIT has no connection, and the caller is told so by the return value.
    QVERIFY(!server.sendToRemote(0x9999, Cmd, "nobody"));
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 2, WaitMs);
    QCOMPARE(remote.messages.at(1).msgId, Cmd);
    QCOMPARE(remote.messages.at(1).stream, quint8(0));
    remote.ackLast();
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 3, WaitMs);
    QCOMPARE(remote.messages.at(2).msgId, Periodic);
    QCOMPARE(remote.messages.at(2).body, QByteArray("table"));
    remote.ackLast();

    // The remote's messages are acknowledged and recorded.
    socket.write(messageFrame(MStop, QByteArray()));
    socket.write(messageFrame(Cmd, "\x01\x02"));
    // Three entries, because the INIT from the start is recorded along with the two messages sent
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, WaitMs);
    QCOMPARE(server.received().at(0).msgId, quint8(GLINK_MSG_ID_INIT));
    QCOMPARE(server.received().at(1).msgId, MStop);
    QCOMPARE(server.received().at(2).body, QByteArray("\x01\x02"));
    QTRY_COMPARE_WITH_TIMEOUT(acks.size(), 3, WaitMs);

    // The remote goes: its connection has no link and remembers when.
    socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, WaitMs);
    // The connection object outlives its transport in the server, so the pointer taken earlier is
    // still good after the remote has gone.
    QCOMPARE(connection->activeLinkType(), GLinkConnection::NONE);
    QVERIFY(connection->disconnectTime() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.transportCount(), 0, WaitMs);
}

void TestGLinkConnection::libraryServerHoldsMessagesUntilAcknowledged()
{
    LibraryServer server;
    // Set before the remote connects, because the answer goes out as soon as its INIT has arrived.
    server.setInitAck(GLinkInitAck::BU_NOT_READY, "not yet");
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    TcpRemote remote(0x0042);
    QTcpSocket& socket = remote.socket;
    connect(&socket, &QTcpSocket::readyRead, this, [&] {
        remote.buffer.append(socket.readAll());
        for (const Frame& frame : takeFrames(remote.buffer, 0x42)) {
            if (frame.msgType != MsgType)
                continue;
            if (frame.msgId == GLINK_MSG_ID_HEARTBEAT)
                socket.write(ackFrame(frame));
            else
                remote.messages.append(frame);
        }
    });
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(WaitMs));
    socket.write(messageFrame(GLINK_MSG_ID_INIT, initBody(0x42)));
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 1, WaitMs);
    const Frame initAck = remote.messages.first();
    // The error code comes first as two bytes, low byte first, so 3 reads 03 00, and the text
    // starts at offset 2. The length is passed explicitly because the literal contains a zero
    // byte.
    QCOMPARE(initAck.body.left(2), QByteArray("\x03\x00", 2));
    QCOMPARE(initAck.body.mid(2, 7), QByteArray("not yet"));

    // The INITACK is not acknowledged yet: the command waits.
    QVERIFY(server.sendToRemote(0x42, Cmd, "later"));
    // Proving that nothing is sent takes a real wait. qWait() keeps the event loop running, so a
    // command let out too early would arrive and be counted.
    QTest::qWait(300);
    QCOMPARE(remote.messages.size(), 1);
    socket.write(ackFrame(initAck));
    QTRY_COMPARE_WITH_TIMEOUT(remote.messages.size(), 2, WaitMs);
    QCOMPARE(remote.messages.at(1).body, QByteArray("later"));
}

void TestGLinkConnection::libraryServerWithClientTransportOfTheLibrary()
{
    // The remote unit's own transport (client form) against the library's
    // base side: INIT, INITACK 0, a command each way.
    LibraryServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy fromRemote(&server, &LibraryServer::messageReceived);

    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    auto* client = new GLinkTransportTcp(QHostAddress::LocalHost, server.serverPort(), 0x0777,
                                         nullptr, nullptr);
    // The client's reports reach this thread queued, as they reach its owner.
    QList<GLinkTransportTcp*> connected;
    QList<QPair<quint8, QByteArray>> received;
    int sent = 0;
    // `this` as context makes the lambdas run in the test's thread, so the lists and the counter
    // need no lock. They are connected before the thread starts, so the first signal can't be
    // missed.
    connect(client, &GLinkTransportTcp::newConnection, this,
            [&](quint16, GLinkTransportTcp* p) { connected.append(p); });
    connect(client, &GLinkTransportBase::readyReadFromGLink, this,
            [&](quint16, quint8 msgId, const QByteArray& body, GLinkTransportBase*) {
                received.append({ msgId, body });
            });
    connect(client, &GLinkTransportBase::messageSent, this, [&] { ++sent; });
    QThread thread;
    client->moveToThread(&thread);
    connect(&thread, &QThread::started, client, &GLinkTransportTcp::run);
    connect(&thread, &QThread::finished, client, &QObject::deleteLater);
    thread.start();
    // A failing check returns from the function early. The guard still stops the thread, and as
    // the last object declared it does so before the QThread and the lists used by the lambdas are
    // destroyed; destroying a running QThread would end the program.
    auto stopThread = qScopeGuard([&] {
        thread.quit();
        thread.wait();
    });

    QTRY_COMPARE_WITH_TIMEOUT(connected, QList<GLinkTransportTcp*> { client }, WaitMs);
    GLinkInitMsg init;
    init.remoteId = 0x0777;
    // Posted to the client's thread, where its socket lives; a direct call would use the socket
    // from the wrong thread.
    QMetaObject::invokeMethod(client, "send", Qt::QueuedConnection, Q_ARG(quint16, 0),
                              Q_ARG(quint8, GLINK_MSG_ID_INIT), Q_ARG(QByteArray, init.serialize()),
                              Q_ARG(quint32, 0xFFFFFFFFu));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, WaitMs);
    QCOMPARE(received.first().first, quint8(GLINK_MSG_ID_INITACK));
    QCOMPARE(GLinkInitAck(received.first().second).errorCode, quint16(0));
    // Counts acknowledgements for what the client has sent, so 1 means that the server confirmed
    // the INIT.
    QTRY_COMPARE_WITH_TIMEOUT(sent, 1, WaitMs);

    QVERIFY(server.sendToRemote(0x0777, Cmd, "to remote"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, WaitMs);
    QCOMPARE(received.at(1).second, QByteArray("to remote"));

    QMetaObject::invokeMethod(client, "send", Qt::QueuedConnection, Q_ARG(quint16, 0),
                              Q_ARG(quint8, Cmd), Q_ARG(QByteArray, QByteArray("to base")),
                              Q_ARG(quint32, 0u));
    // The server's signal fired for the INIT first, so the command is the second entry, at index
    // 1.
    QTRY_COMPARE_WITH_TIMEOUT(fromRemote.count(), 2, WaitMs);
    QCOMPARE(fromRemote.at(1).at(0).value<quint16>(), quint16(0x0777));
    QCOMPARE(fromRemote.at(1).at(2).toByteArray(), QByteArray("to base"));
    QTRY_COMPARE_WITH_TIMEOUT(sent, 2, WaitMs);
}

int main(int argc, char** argv)
{
    // Child run for the test of the null channel. The call to initChannel() is expected to end the
    // process; if it came back, the normal exit with 0 would make the parent's check for a crash
    // fail.
    if (qEnvironmentVariableIsSet("TST_GLINKCONNECTION_NULL_INIT")) {
        QCoreApplication app(argc, argv);
        GLinkTransportFallback tunnel(nullptr, nullptr, nullptr);
        GLinkConnection connection(7, &tunnel, nullptr);
        connection.initChannel(nullptr);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestGLinkConnection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_glinkconnection.moc"
