#include "baseunitcodec.h"
#include "baseunitserver.h"
#include "baseunitsession.h"
#include "glinkmessages.h"
#include "glinktransporttcp.h"
#include "metatypes.h"
#include "signalargument.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

// The TCP transport's time-outs against the base-unit simulator, in real
// time (label slow). A base unit may take up to 4000 ms to acknowledge a
// message: an acknowledgement that comes just inside that keeps the
// connection, one that never comes ends it at 4000 ms, never before.
//
// The times are taken in the transport's own thread: just before `send`
// (so no later than its time-out starts) and as it reports the connection
// closed (no earlier than the time-out fired).
namespace {

const QHostAddress Address(QStringLiteral("127.31.0.16"));
constexpr quint16 LocalId = 0x0102;
constexpr int AckTimeoutMs = GLinkTransportTcp::AckTimeoutMs;
// How late the connection may end after its time-out on a busy machine.
constexpr int LateByAtMostMs = 200;
// An acknowledgement that leaves the base unit later than its delay plus
// this (the base unit's thread was kept from running) no longer tells an
// early time-out from a late acknowledgement: such a run is not judged.
constexpr int AckWrittenLateMs = 25;
constexpr int ConnectWithinMs = 10000;
constexpr quint32 CmdRef = 7;

} // namespace

class TestGLinkTransportTcpTiming : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void acknowledgementTime_data();
    void acknowledgementTime();
};

void TestGLinkTransportTcpTiming::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestGLinkTransportTcpTiming::acknowledgementTime_data()
{
    QTest::addColumn<int>("ackDelayMs"); // -1: never acknowledged
    QTest::newRow("acknowledgement 3950 ms after the message keeps the connection") << 3950;
    QTest::newRow("acknowledgement never sent drops it between 4000 and 4200 ms") << -1;
}

void TestGLinkTransportTcpTiming::acknowledgementTime()
{
    QFETCH(int, ackDelayMs);

    BaseUnitServer server;
    QVERIFY2(server.listen(Address, 0), qPrintable(server.errorString()));

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> closedAtMs { -1 };
    qint64 ackWrittenAtMs = -1; // the base unit's thread is this one
    connect(&server, &BaseUnitServer::logLine, this, [&](const QString& line) {
        if (ackWrittenAtMs < 0 && line.contains(QLatin1String("-> ACK CMD")))
            ackWrittenAtMs = clock.elapsed();
    });

    QThread thread;
    auto* transport = new GLinkTransportTcp(Address, server.port(), LocalId, nullptr, nullptr);
    transport->moveToThread(&thread);
    connect(&thread, &QThread::started, transport, &GLinkTransportTcp::run);
    connect(&thread, &QThread::finished, transport, &QObject::deleteLater);
    connect(
        transport, &GLinkTransportBase::closedConnection, transport,
        [&] { closedAtMs = clock.elapsed(); }, Qt::DirectConnection);
    QSignalSpy connections(transport, &GLinkTransportTcp::newConnection);
    QSignalSpy sent(transport, &GLinkTransportBase::messageSent);
    QSignalSpy closed(transport, &GLinkTransportBase::closedConnection);
    thread.start();
    auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });

    // The transport may have connected before this thread gets here: wait()
    // would then wait for a second connection.
    QTRY_VERIFY_WITH_TIMEOUT(!connections.isEmpty(), ConnectWithinMs);
    QVERIFY(
        argument(connections, 0, &GLinkTransportTcp::newConnection, "p").value<GLinkTransportTcp*>()
        != nullptr);
    QTRY_COMPARE(server.openSessionCount(), 1);

    server.script()->faults.ackDelayMs = qMax(ackDelayMs, 0);
    server.script()->faults.withholdAcks = ackDelayMs < 0 ? -1 : 0;
    qint64 sentAtMs = -1;
    QMetaObject::invokeMethod(
        transport,
        [&] {
            sentAtMs = clock.elapsed();
            transport->send(0, GLINK_MSG_ID_CMD, QByteArray("\x01\x02", 2), CmdRef);
        },
        Qt::BlockingQueuedConnection);

    if (ackDelayMs >= 0) {
        const bool acknowledged = sent.wait(AckTimeoutMs + LateByAtMostMs + ConnectWithinMs);
        const qint64 ackAfterMs = ackWrittenAtMs - sentAtMs;
        if (!acknowledged && ackAfterMs > ackDelayMs + AckWrittenLateMs)
            QSKIP(qPrintable(QStringLiteral("the acknowledgement left the base unit %1 ms after "
                                            "the message: too busy a machine to judge")
                                 .arg(ackAfterMs)));
        QVERIFY2(acknowledged,
                 qPrintable(QStringLiteral("acknowledgement written %1 ms after "
                                           "the message")
                                .arg(ackAfterMs)));
        QCOMPARE(argument(sent, 0, &GLinkTransportBase::messageSent, "refNr").value<quint32>(),
                 CmdRef);
        QCOMPARE(closedAtMs.load(), qint64(-1));
        QVERIFY(clock.elapsed() - sentAtMs >= ackDelayMs);
        // The connection carries on: the next message is acknowledged on it.
        server.script()->faults.ackDelayMs = 0;
        QMetaObject::invokeMethod(transport, "send", Qt::QueuedConnection, Q_ARG(quint16, 0),
                                  Q_ARG(quint8, GLINK_MSG_ID_CMD),
                                  Q_ARG(QByteArray, QByteArray("\x03", 1)),
                                  Q_ARG(quint32, CmdRef + 1));
        QVERIFY(sent.wait(ConnectWithinMs));
        QCOMPARE(argument(sent, 1, &GLinkTransportBase::messageSent, "refNr").value<quint32>(),
                 CmdRef + 1);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(server.sessions().size(), 1);
        QCOMPARE(server.session()->messageCount(BaseUnitCodec::Cmd), 2);
        return;
    }

    QVERIFY(closed.wait(AckTimeoutMs + LateByAtMostMs + ConnectWithinMs));
    const qint64 afterMs = closedAtMs.load() - sentAtMs;
    QVERIFY2(afterMs >= AckTimeoutMs && afterMs <= AckTimeoutMs + LateByAtMostMs,
             qPrintable(QStringLiteral("dropped %1 ms after the message").arg(afterMs)));
    QCOMPARE(sent.count(), 0);
    QTRY_COMPARE(server.openSessionCount(), 0);
}

ORVANE_TEST_MAIN(TestGLinkTransportTcpTiming)
#include "tst_glinktransporttcp_timing.moc"
