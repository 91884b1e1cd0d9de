/*
 * Runs G-link TCP transports in threads of their own and checks what they report and what they put
 * on the wire. For the client form the far end is an in-test server that parses incoming frames
 * and acknowledges them unless a flag turns that off; for the accepting form it is a plain socket.
 * The transport's signals are queued to a recorder in the test's thread, and the server runs there
 * too, so both make progress only while a test spins the event loop, as QTRY_* and qWait do. Tests
 * therefore act, wait on a recorded list or frame count, then compare.
 */
#include "glinkframes.h"
#include "glinktransporttcp.h"
#include "logcapture.h"
#include "metatypes.h"
#include "tagdatabase.h"
#include "testmain.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <climits>
#include <unistd.h>

using namespace GLinkFrames;

namespace {

// Generous bounds for the 4000 ms time-outs and the 1000 ms retries.
constexpr int DropWithinMs = 15000;
// Also the limit for running an external `ip` command.
constexpr int ConnectWithinMs = 10000;

// The base unit's side, as little as these tests need: one connection on
// 127.0.0.1, the frames received, and acknowledgements on request.
class PeerServer : public QObject
{
    Q_OBJECT
public:
    // The socket is adopted from the test thread's event loop, so it can still be null when the
    // client already reports its connection. Tests that write to the client wait for both isUp()
    // and `socket`.
    PeerServer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, &PeerServer::readFrames);
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
        });
    }
    // Port 0 lets the system choose a free port, which port() then returns. Passing a number makes
    // the server appear on a port that a client is already trying.
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
    // Needs an accepted connection, as `socket` is dereferenced unchecked. The flush hands the
    // bytes to the system at once instead of at the next turn of the event loop, so two calls in a
    // row are two separate writes.
    void write(const QByteArray& bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    // Frames of both kinds are stored together, so the type matters: by default this counts
    // messages the transport sent, and with GLINK_MSG_TYPE_ACK it counts its acknowledgements of
    // what the peer wrote.
    int count(quint8 msgId, quint8 msgType = GLINK_MSG_TYPE_MSG) const
    {
        int n = 0;
        for (const QByteArray& frame : frames) {
            const GLinkHeader header(frame);
            n += header.msgId == msgId && header.msgType == msgType ? 1 : 0;
        }
        return n;
    }

    QTcpServer server;
    QPointer<QTcpSocket> socket;
    QList<QByteArray> frames;
    // The two flags are separate so that a test can lose the acknowledgement of a message while
    // heartbeats are still answered, or the other way round. They are read as each frame is
    // handled, so set them before the event loop runs again.
    bool ackMessages = true;
    bool ackHeartbeats = true;
    int disconnects = 0;

private:
    // TCP keeps no frame boundaries: one read may bring several frames or part of one. The buffer
    // is a member so that the start of a cut frame is still there when the next read brings the
    // rest.
    void readFrames()
    {
        buffer.append(socket->readAll());
        const QList<QByteArray> received = takeFrames(buffer);
        for (const QByteArray& frame : received) {
            frames.append(frame);
            const GLinkHeader header(frame);
            // An acknowledgement is recorded but not answered; otherwise each side would go on
            // acknowledging the other's acknowledgements.
            if (header.msgType != GLINK_MSG_TYPE_MSG)
                continue;
            const bool heartbeat = header.msgId == GLINK_MSG_ID_HEARTBEAT;
            if (heartbeat ? ackHeartbeats : ackMessages)
                write(ackOf(header.msgId, header.stream));
        }
    }
    QByteArray buffer;
};

// What a transport reports, collected in the test's thread (the transport
// runs in its own).
class Recorder : public QObject
{
    Q_OBJECT
public:
    // With `this` as context and the transport living in another thread at emission, the automatic
    // connections become queued. The lists are thus changed in the test's thread alone and need no
    // lock.
    void watch(GLinkTransportTcp* transport)
    {
        connect(transport, &GLinkTransportTcp::newConnection, this,
                [this](quint16 remoteId, GLinkTransportTcp* p) {
                    // A failed attempt is recorded too, with a null transport, so the size of this
                    // list does not by itself mean that a connection exists.
                    connections.append(qMakePair(remoteId, p));
                });
        connect(transport, &GLinkTransportBase::closedConnection, this,
                [this](quint16 remoteId) { closed.append(remoteId); });
        connect(transport, &GLinkTransportTcp::finished, this, [this] { ++finished; });
        connect(
            transport, &GLinkTransportBase::readyReadFromGLink, this,
            [this](quint16 remoteId, quint8 msgId, const QByteArray& data, GLinkTransportBase*) {
                received.append(qMakePair(msgId, data));
                receivedFrom.append(remoteId);
            });
        connect(transport, &GLinkTransportBase::messageSent, this,
                [this](quint16, quint32 refNr, GLinkTransportBase*) { sent.append(refNr); });
    }
    QList<QPair<quint16, GLinkTransportTcp*>> connections;
    QList<quint16> closed;
    int finished = 0;
    QList<QPair<quint8, QByteArray>> received;
    // Runs parallel to `received`: the same index gives the sender's id of that message.
    QList<quint16> receivedFrom;
    QList<quint32> sent;
};

// A transport in a thread of its own, started as its owner starts it.
class Running
{
public:
    // The order matters: the recorder is attached before the thread starts, so no early report is
    // missed, and the transport is moved before `started` can fire, so run() executes in the new
    // thread. On `finished`, deleteLater makes the ending thread delete the transport, which is
    // why no code here deletes it.
    explicit Running(GLinkTransportTcp* transport)
        : transport(transport)
    {
        recorder.watch(transport);
        transport->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, transport, &GLinkTransportTcp::run);
        QObject::connect(&thread, &QThread::finished, transport, &QObject::deleteLater);
        thread.start();
    }
    // After wait() returns, the thread has ended and the transport is deleted. Tests declare the
    // tag database, log capture and peer before the link, so reverse destruction stops the thread
    // while these still exist.
    ~Running()
    {
        thread.quit();
        thread.wait();
    }
    // The call is queued into the transport's thread and returns at once. The outcome shows up
    // later, when `refNr` appears in recorder.sent.
    void send(quint8 msgId, const QByteArray& body, quint32 refNr)
    {
        QMetaObject::invokeMethod(transport, "send", Qt::QueuedConnection, Q_ARG(quint16, 0),
                                  Q_ARG(quint8, msgId), Q_ARG(QByteArray, body),
                                  Q_ARG(quint32, refNr));
    }
    // True for exactly one report that carries a transport. After a failed first attempt it stays
    // false even if a retry succeeds, because the first entry remains null; the retry test looks
    // at the last entry instead.
    bool isUp() const
    {
        return recorder.connections.size() == 1 && recorder.connections.first().second;
    }

    QThread thread;
    GLinkTransportTcp* transport;
    Recorder recorder;
};

// The transport reports the end of its connection and finishes, once each,
// and nothing follows a while later.
void verifyEndedOnce(const Running& link, int withinMs = 5000)
{
    // Comparing with the whole list { 0 } checks the remote id as well as the count: two close
    // reports would never match. The pause further down gives a late duplicate time to arrive
    // before the sizes are compared again.
    QTRY_COMPARE_WITH_TIMEOUT(link.recorder.closed, QList<quint16>({ 0 }), withinMs);
    QTRY_COMPARE(link.recorder.finished, 1);
    QTest::qWait(300);
    QCOMPARE(link.recorder.closed.size(), 1);
    QCOMPARE(link.recorder.finished, 1);
}

// The 0x0102 given here is not what the client's signals carry: the tests expect remote id 0 in
// its connection and close reports.
GLinkTransportTcp* clientTo(quint16 port, TagDatabase* tags = nullptr)
{
    return new GLinkTransportTcp(QHostAddress::LocalHost, port, 0x0102, nullptr, tags);
}

// Whether the transport's socket sends each frame at once (Nagle's algorithm
// off), read in the transport's thread.
bool sendsWithoutDelay(const Running& link)
{
    // Stays -1 when the transport has no socket child, which gives false. The blocking call keeps
    // this local alive while the other thread writes to it, and it would deadlock if made from the
    // transport's own thread.
    int lowDelay = -1;
    QMetaObject::invokeMethod(
        link.transport,
        [&] {
            auto* socket = link.transport->findChild<QTcpSocket*>();
            lowDelay = socket ? socket->socketOption(QAbstractSocket::LowDelayOption).toInt() : -1;
        },
        Qt::BlockingQueuedConnection);
    return lowDelay == 1;
}

// Runs `ip` with the arguments; true when it succeeded.
bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    // A command that cannot start or takes too long fails the first test. The exit code has a
    // meaning only after a normal exit, hence the order of the conditions.
    return ip.waitForFinished(ConnectWithinMs) && ip.exitStatus() == QProcess::NormalExit
        && ip.exitCode() == 0;
}

// True when this process runs in the private network namespace the harness
// made (not the one it started in) and that namespace has loopback only, so
// an interface added here touches nothing of the machine.
bool inPrivateLoopbackNamespace()
{
    char own[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/ns/net", own, sizeof own);
    const QByteArray outer = qgetenv("ORVANE_OUTER_NETNS");
    // readlink() adds no terminating zero, so the array is built from the returned length. An
    // unreadable link or an unset variable counts as "not private", and the caller then skips
    // rather than touch the machine's interfaces.
    if (length <= 0 || outer.isEmpty() || QByteArray(own, int(length)) == outer)
        return false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    return interfaces.size() == 1 && interfaces.first().name() == QLatin1String("lo");
}

} // namespace

// The G-link over TCP on loopback against a small in-test base unit.
class TestGLinkTransportTcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectsAndSetsTheCableTag();
    void connectionOverEth0SetsTheCableTag();
    void missingCableTagIsReported();
    void failedAttemptsAreReportedOnceThenRetried();
    void refusedAddressIsNeverContacted();
    void sentMessageIsAcknowledged();
    void receivedMessageIsAcknowledgedAndPassedOn();
    void heartbeatsFollowReceivedData();
    void silentPeerIsDropped();
    void lostAcknowledgementDropsTheConnection();
    void initAckCodes_data();
    void initAckCodes();
    void badCrcClosesOnce_data();
    void badCrcClosesOnce();
    void peerClosingEndsOnce();
    void acceptingFormReportsInit();
};

void TestGLinkTransportTcp::initTestCase()
{
    // Qt can queue a signal to another thread only when its argument types are known as meta
    // types, so this comes before the first recorder is connected.
    registerOrvaneMetaTypes();
}

void TestGLinkTransportTcp::connectsAndSetsTheCableTag()
{
    TagDatabase tags;
    auto* cable = new Tag(QStringLiteral("g_link_cable"), &tags);
    // Starts at 7 so that the 0 expected later must have been written by the transport and cannot
    // be a leftover or default value.
    cable->setValue(QVariant(7u));
    tags.append(cable);
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port(), &tags));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), ConnectWithinMs);
    QCOMPARE(link.recorder.connections.first().first, quint16(0));
    // The tag is compared right after this without waiting, so the transport has to set it before
    // it reports the connection.
    QCOMPARE(link.recorder.connections.first().second, link.transport);
    // Loopback is not the cable (eth0): the link runs "wireless".
    QCOMPARE(cable->getValue().toUInt(), 0u);
    QTRY_VERIFY(peer.socket);
    QVERIFY(link.recorder.closed.isEmpty());
}

// An "eth0" that carries a loopback address of its own (one end of a veth
// pair whose other end stays down): a connection from that address runs
// "over the cable".
void TestGLinkTransportTcp::connectionOverEth0SetsTheCableTag()
{
    if (!inPrivateLoopbackNamespace())
        QSKIP("needs the harness's private network namespace with loopback only");
    const QString address = QStringLiteral("127.0.0.2");
    QVERIFY(runIp({ "link", "add", "eth0", "type", "veth", "peer", "name", "eth0peer" }));
    // Created as soon as the pair exists, so a later failed check still removes it. Deleting one
    // end of a veth pair removes the other as well. Being declared before the link, it runs after
    // the transport's thread has stopped.
    const auto removeEth0 = qScopeGuard([] { runIp({ "link", "del", "eth0" }); });
    QVERIFY(runIp({ "addr", "add", address + "/32", "dev", "eth0" }));
    QVERIFY(runIp({ "link", "set", "eth0", "up" }));

    TagDatabase tags;
    auto* cable = new Tag(QStringLiteral("g_link_cable"), &tags);
    tags.append(cable);
    PeerServer peer;
    QVERIFY(peer.server.listen(QHostAddress(address)));
    Running link(new GLinkTransportTcp(QHostAddress(address), peer.port(), 1, nullptr, &tags));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), ConnectWithinMs);
    QCOMPARE(cable->getValue(), QVariant(1u));
}

void TestGLinkTransportTcp::missingCableTagIsReported()
{
    LogCapture log;
    TagDatabase tags;
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port(), &tags));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), ConnectWithinMs);
    QCOMPARE(log.count(QStringLiteral(
                 "Could not find g_link_cable tag, cable wireless status unavailable")),
             1);
}

// Only the first failure of a series is reported; attempts go on every
// 1000 ms until the base unit listens.
void TestGLinkTransportTcp::failedAttemptsAreReportedOnceThenRetried()
{
    quint16 port = 0;
    {
        // Borrows a free port and gives it up at the end of the block, so the first attempts meet
        // a port where nothing listens and are refused. The peer later takes the same number.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Running link(clientTo(port));
    QTRY_COMPARE_WITH_TIMEOUT(link.recorder.connections.size(), 1, ConnectWithinMs);
    QCOMPARE(link.recorder.connections.first().second, nullptr);
    QTest::qWait(2500); // a few more refused attempts
    QCOMPARE(link.recorder.connections.size(), 1);

    PeerServer peer;
    QVERIFY(peer.listen(port));
    // The second report is the success; the refused retries in between added none. So the list
    // reads: null, then the transport.
    QTRY_COMPARE_WITH_TIMEOUT(link.recorder.connections.size(), 2, ConnectWithinMs);
    QCOMPARE(link.recorder.connections.last().second, link.transport);
    QTRY_VERIFY(peer.socket);
}

void TestGLinkTransportTcp::refusedAddressIsNeverContacted()
{
    LogCapture log;
    // TEST-NET-1: outside loopback, so this build refuses it.
    Running link(new GLinkTransportTcp(QHostAddress(QStringLiteral("192.0.2.1")), 1147, 1, nullptr,
                                       nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(link.recorder.connections.size(), 1, ConnectWithinMs);
    QCOMPARE(link.recorder.connections.first().second, nullptr);
    QTRY_COMPARE(log.count(QStringLiteral("GLinkTransportTcp: refusing to connect to")), 1);
    // Longer than the 1000 ms retry interval, so a retry that reported or logged the refusal again
    // would raise one of the two counts.
    QTest::qWait(1500);
    QCOMPARE(link.recorder.connections.size(), 1);
    QCOMPARE(log.count(QStringLiteral("GLinkTransportTcp: refusing to connect to")), 1);
}

void TestGLinkTransportTcp::sentMessageIsAcknowledged()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), ConnectWithinMs);
    // A frame never waits behind an earlier one's TCP acknowledgement.
    QVERIFY(sendsWithoutDelay(link));
    // 77 is the caller's reference number: it comes back through messageSent once the peer has
    // acknowledged the frame.
    link.send(GLINK_MSG_ID_CMD, "\x01\x02", 77);
    QTRY_COMPARE(link.recorder.sent, QList<quint32>({ 77 }));
    QCOMPARE(peer.count(GLINK_MSG_ID_CMD), 1);
    // The first frame is the command, since no heartbeat goes out before something has been
    // received.
    const QByteArray frame = peer.frames.first();
    QCOMPARE(frame.mid(GLinkHeader::HeaderBytes, 2), QByteArray("\x01\x02"));
    QCOMPARE(GLinkHeader(frame).stream, quint8(0));

    // The same round trip with an empty body. The reference numbers must arrive in the order of
    // sending.
    link.send(GLINK_MSG_ID_M_STOP, QByteArray(), 78);
    QTRY_COMPARE(link.recorder.sent, QList<quint32>({ 77, 78 }));
    QCOMPARE(peer.count(GLINK_MSG_ID_M_STOP), 1);
}

void TestGLinkTransportTcp::receivedMessageIsAcknowledgedAndPassedOn()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    // Two frames in one write, the second cut in two writes.
    const QByteArray second = frameOf(GLINK_MSG_BASE_STATUS, "status");
    // The first write holds a whole frame and 9 bytes of the next. The transport must pass on
    // "tables", keep the 9 bytes and complete "status" from the second write. The result is the
    // same if TCP joins both writes.
    peer.write(frameOf(GLINK_MSG_ID_PERIODIC_DATA, "tables") + second.left(9));
    peer.write(second.mid(9));
    QTRY_COMPARE(link.recorder.received.size(), 2);
    QCOMPARE(link.recorder.received.at(0),
             qMakePair(quint8(GLINK_MSG_ID_PERIODIC_DATA), QByteArray("tables")));
    QCOMPARE(link.recorder.received.at(1),
             qMakePair(quint8(GLINK_MSG_BASE_STATUS), QByteArray("status")));
    QTRY_COMPARE(peer.count(GLINK_MSG_ID_PERIODIC_DATA, GLINK_MSG_TYPE_ACK), 1);
    QTRY_COMPARE(peer.count(GLINK_MSG_BASE_STATUS, GLINK_MSG_TYPE_ACK), 1);
}

void TestGLinkTransportTcp::heartbeatsFollowReceivedData()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    // Nothing received yet: no heartbeat.
    QTest::qWait(700);
    QCOMPARE(peer.count(GLINK_MSG_ID_HEARTBEAT), 0);

    peer.write(frameOf(GLINK_MSG_ID_CMD, "go", GLINK_MSG_TYPE_MSG, 0));
    // Reaching three shows that heartbeats continue once they are acknowledged; compare the silent
    // peer, where the count stays at one.
    QTRY_VERIFY_WITH_TIMEOUT(peer.count(GLINK_MSG_ID_HEARTBEAT) >= 3, DropWithinMs);
    const QByteArray heartbeat = [&] {
        for (const QByteArray& frame : qAsConst(peer.frames))
            if (GLinkHeader(frame).msgId == GLINK_MSG_ID_HEARTBEAT)
                return frame;
        return QByteArray();
    }();
    // mid() runs to the end of the frame, so eight zero bytes are everything that follows the
    // header.
    QCOMPARE(heartbeat.mid(GLinkHeader::HeaderBytes), QByteArray(8, '\0'));
    QVERIFY(link.recorder.closed.isEmpty());
}

// No data for 4000 ms drops the connection; an unacknowledged heartbeat is
// not repeated meanwhile.
void TestGLinkTransportTcp::silentPeerIsDropped()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    peer.ackHeartbeats = false;
    // One message is needed to start the heartbeats. The flag is cleared first so that even the
    // first heartbeat goes unanswered.
    peer.write(frameOf(GLINK_MSG_ID_CMD, "once", GLINK_MSG_TYPE_MSG, 0));
    verifyEndedOnce(link, DropWithinMs);
    QTRY_COMPARE(peer.disconnects, 1);
    QCOMPARE(peer.count(GLINK_MSG_ID_HEARTBEAT), 1);
}

// The peer answers every heartbeat but never acknowledges the message: the
// heartbeat acknowledgements must not keep the lost message waiting.
void TestGLinkTransportTcp::lostAcknowledgementDropsTheConnection()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    peer.ackMessages = false;
    peer.write(frameOf(GLINK_MSG_ID_CMD, "start", GLINK_MSG_TYPE_MSG, 0));
    // Waits until heartbeats are running before the message is sent, so their acknowledgements
    // arrive while the message is still waiting for its own.
    QTRY_VERIFY_WITH_TIMEOUT(peer.count(GLINK_MSG_ID_HEARTBEAT) >= 1, DropWithinMs);
    link.send(GLINK_MSG_ID_CMD, "lost", 5);
    QTRY_COMPARE_WITH_TIMEOUT(link.recorder.closed, QList<quint16>({ 0 }), DropWithinMs);
    QTRY_COMPARE(link.recorder.finished, 1);
    // messageSent stands for an acknowledged message, so reference 5 must not appear although the
    // frame was sent.
    QVERIFY(link.recorder.sent.isEmpty());
    // Heartbeats were answered all along (more than one went out).
    QVERIFY(peer.count(GLINK_MSG_ID_HEARTBEAT) >= 2);
}

void TestGLinkTransportTcp::initAckCodes_data()
{
    // The rows take each code from 0 to 5, the first value above them (6), and one that does not
    // fit in a single byte (300).
    QTest::addColumn<quint16>("code");
    QTest::addColumn<bool>("closes");
    QTest::newRow("0 NO_ERROR") << quint16(0) << false;
    QTest::newRow("1 REMOTE_NOT_PAIRED") << quint16(1) << false;
    QTest::newRow("2 PROTOCOL_VERSION_ERROR") << quint16(2) << false;
    QTest::newRow("3 BU_NOT_READY") << quint16(3) << true;
    QTest::newRow("4 APP_CHECKSUM_ERROR") << quint16(4) << false;
    QTest::newRow("5 GENERAL_ERROR") << quint16(5) << false;
    QTest::newRow("6 unknown") << quint16(6) << true;
    QTest::newRow("300 unknown") << quint16(300) << true;
}

// Every INITACK is passed on; codes 3 and above 5 ask for a new connection.
void TestGLinkTransportTcp::initAckCodes()
{
    QFETCH(quint16, code);
    QFETCH(bool, closes);
    LogCapture log;
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), ConnectWithinMs);
    link.send(GLINK_MSG_ID_INIT, initBody(0x0102, 9), 0xFFFFFFFF);
    // Waiting for the INIT's acknowledgement keeps the exchange in order: the INITACK is written
    // only after it. The largest 32-bit reference number must come back unchanged.
    QTRY_COMPARE(link.recorder.sent, QList<quint32>({ 0xFFFFFFFF }));
    const QByteArray body = GLinkInitAck(code, "reason").serialize();
    peer.write(frameOf(GLINK_MSG_ID_INITACK, body));
    QTRY_COMPARE(link.recorder.received.size(), 1);
    QCOMPARE(link.recorder.received.first(), qMakePair(quint8(GLINK_MSG_ID_INITACK), body));
    // Any code but 0 is logged once, whether or not it closes: code 2 gives one entry and the link
    // stays open, code 3 gives one entry and the link ends. The count is read without waiting, so
    // the entry must be written before the INITACK is passed on.
    QCOMPARE(log.count(QStringLiteral("InitAck error")), code == 0 ? 0 : 1);

    if (closes) {
        QTRY_COMPARE(link.recorder.closed, QList<quint16>({ 0 }));
        QTRY_COMPARE(link.recorder.finished, 1);
        return;
    }
    // Still open: the next message goes both ways.
    peer.write(frameOf(GLINK_MSG_ID_CMD, "after", GLINK_MSG_TYPE_MSG, 0));
    // Two messages by now: the INITACK and "after". Likewise `sent` reaches two below with the
    // INIT and "reply".
    QTRY_COMPARE(link.recorder.received.size(), 2);
    QTRY_COMPARE(peer.count(GLINK_MSG_ID_CMD, GLINK_MSG_TYPE_ACK), 1);
    link.send(GLINK_MSG_ID_CMD, "reply", 1);
    QTRY_COMPARE(link.recorder.sent.size(), 2);
    QVERIFY(link.recorder.closed.isEmpty());
}

void TestGLinkTransportTcp::badCrcClosesOnce_data()
{
    QTest::addColumn<QByteArray>("written");
    const QByteArray frame = frameOf(GLINK_MSG_ID_CMD, "abc", GLINK_MSG_TYPE_MSG, 0);
    QByteArray badHeader = frame;
    // Flipping a single bit with XOR is certain to change the byte, whatever it was. The cast is
    // there because ^ yields an int.
    badHeader[0] = char(badHeader.at(0) ^ 0x40);
    QByteArray badFrame = frame;
    badFrame[badFrame.size() - 1] = char(badFrame.at(badFrame.size() - 1) ^ 0x01);
    QTest::newRow("header crc, a good frame behind")
        << badHeader + frameOf(GLINK_MSG_ID_M_STOP, "");
    QTest::newRow("frame crc") << badFrame;
}

void TestGLinkTransportTcp::badCrcClosesOnce()
{
    QFETCH(QByteArray, written);
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    peer.write(written);
    verifyEndedOnce(link);
    QTRY_COMPARE(peer.disconnects, 1);
    QVERIFY(link.recorder.received.isEmpty());
    // Acknowledgements are stored in `frames` as well, so an empty list rules out both an
    // acknowledgement and a heartbeat.
    QCOMPARE(peer.frames.size(), 0); // nothing acknowledged
}

void TestGLinkTransportTcp::peerClosingEndsOnce()
{
    PeerServer peer;
    QVERIFY(peer.listen());
    Running link(clientTo(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp() && peer.socket, ConnectWithinMs);
    peer.write(frameOf(GLINK_MSG_ID_CMD, "x", GLINK_MSG_TYPE_MSG, 0));
    // Waits for a delivered message first, so the close hits a link that is known to work.
    QTRY_COMPARE(link.recorder.received.size(), 1);
    peer.socket->close();
    verifyEndedOnce(link);
}

namespace {
// A base-unit program's server: wraps each accepted connection in an
// accepting transport.
class AcceptingServer : public QTcpServer
{
public:
    QScopedPointer<Running> link;

protected:
    // Taking the descriptor here bypasses the server's queue of pending connections; the transport
    // is built on it directly. A further connection would replace the link, and the old one's
    // destructor would block until its thread had ended.
    void incomingConnection(qintptr descriptor) override
    {
        link.reset(new Running(new GLinkTransportTcp(descriptor, 0, nullptr, nullptr)));
    }
};
} // namespace

void TestGLinkTransportTcp::acceptingFormReportsInit()
{
    AcceptingServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(remote.waitForConnected(ConnectWithinMs));
    QTRY_VERIFY(server.link);
    Running& link = *server.link;

    remote.write(frameOf(GLINK_MSG_ID_INIT, initBody(0x0022, 9)));
    // Unlike the client's, this report carries the id from the INIT body, 0x0022. The same id must
    // then mark the received message and the close.
    QTRY_COMPARE(link.recorder.connections.size(), 1);
    QCOMPARE(link.recorder.connections.first(), qMakePair(quint16(0x0022), link.transport));
    QTRY_COMPARE(link.recorder.received.size(), 1);
    QCOMPARE(link.recorder.receivedFrom.first(), quint16(0x0022));
    QByteArray answer;
    // QTRY_VERIFY evaluates its expression repeatedly, so each pass appends what has newly arrived
    // until at least 21 bytes are there. The header is then parsed from the front, so the
    // acknowledgement must be the first thing the transport sends.
    QTRY_VERIFY((answer += remote.readAll()).size() >= 21);
    const GLinkHeader acked(answer);
    QVERIFY(acked.m_isCrcOk);
    QCOMPARE(acked.msgType, quint8(GLINK_MSG_TYPE_ACK));
    QCOMPARE(acked.msgId, quint8(GLINK_MSG_ID_INIT));
    QVERIFY(sendsWithoutDelay(link));

    remote.close();
    QTRY_COMPARE(link.recorder.closed, QList<quint16>({ 0x0022 }));
    QTRY_COMPARE(link.recorder.finished, 1);
}

ORVANE_TEST_MAIN(TestGLinkTransportTcp)
#include "tst_glinktransporttcp.moc"
