#include "glinkmessages.h"
#include "glinktransportkeeper.h"
#include "metatypes.h"
#include "testmain.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A client TCP transport without its carrier: run() opens no socket, and the
// test makes it report, from its own thread, what a real one reports.
class FakeTransport : public GLinkTransportTcp
{
public:
    FakeTransport()
        : GLinkTransportTcp(QHostAddress(QHostAddress::LocalHost), BaseUnitPort, 0, nullptr,
                            nullptr)
    {
        ++s_alive;
    }
    ~FakeTransport() override
    {
        --s_alive;
        s_deleted.release();
    }

    void run() override { }
    void send(quint16, quint8, const QByteArray&, quint32) override { }

    static std::atomic<int> s_alive;
    // One count per deleted transport, in whichever thread it was deleted.
    static QSemaphore s_deleted;
};

std::atomic<int> FakeTransport::s_alive { 0 };
QSemaphore FakeTransport::s_deleted;

// One event of a row. A row lists them as words, in order. The words of
// the newest transport ("connected" to "end") make it emit in its own
// thread; what it emits waits in the keeper's queue until "deliver" (or a
// step that waits with the event loop running), so a report can be made
// before a release and arrive after it.
enum class Step {
    ReportConnection, // "connected": newConnection with itself
    ReportFailedAttempt, // "failed": newConnection with null
    ReportClosed, // "closed": closedConnection
    ReportInitAck0, // "initack0": INITACK accepting the remote
    ReportInitAck3, // "initack3": INITACK refusing it (base unit not ready)
    ReportCmd, // "cmd"
    ReportPeriodic, // "periodic"
    ReportStatus, // "status"
    ReportAck, // "ack": messageSent
    EndThread, // "end": finished(); its thread quits once the keeper's thread passes that on
    Deliver, // "deliver": the keeper takes what has been reported so far
    Release, // "release": the controller gives the newest transport up
    Hold, // "hold": the newest transport's thread stays busy until "unhold"
    BusyHold, // "busy": ... or for a moment only
    Unhold, // "unhold"
    WaitThreadEnd, // "ended": its thread has ended (it is live), unseen by the keeper
    WaitDeleted, // "deleted": it is gone (it was released), its end unseen by the keeper
    AwaitEnd, // "await-end": the keeper has seen its thread end
    AwaitPauseEnd, // "await-pause": the pause after a release is over
    ConnectRequest, // "connect": the controller asks for the next transport
    Destroy // "destroy": the keeper is deleted
};

const QHash<QString, Step>& stepWords()
{
    static const QHash<QString, Step> words {
        { "connected", Step::ReportConnection },
        { "failed", Step::ReportFailedAttempt },
        { "closed", Step::ReportClosed },
        { "initack0", Step::ReportInitAck0 },
        { "initack3", Step::ReportInitAck3 },
        { "cmd", Step::ReportCmd },
        { "periodic", Step::ReportPeriodic },
        { "status", Step::ReportStatus },
        { "ack", Step::ReportAck },
        { "end", Step::EndThread },
        { "deliver", Step::Deliver },
        { "release", Step::Release },
        { "hold", Step::Hold },
        { "busy", Step::BusyHold },
        { "unhold", Step::Unhold },
        { "ended", Step::WaitThreadEnd },
        { "deleted", Step::WaitDeleted },
        { "await-end", Step::AwaitEnd },
        { "await-pause", Step::AwaitPauseEnd },
        { "connect", Step::ConnectRequest },
        { "destroy", Step::Destroy },
    };
    return words;
}

constexpr int PauseMs = 10;
// Longer than any test runs: a pause that is never over.
constexpr int EndlessPauseMs = 600000;
constexpr int BusyHoldMs = 200;
constexpr int WaitMs = 10000;

} // namespace

// The G-link controller's TCP transport keeper on its own, with transports
// that have no carrier, each in its own thread as in the product; the real
// TCP path is in tst_bgpcom and the facade's G-link tests.
class TestGLinkTransportKeeper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eventOrders_data();
    void eventOrders();
};

void TestGLinkTransportKeeper::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestGLinkTransportKeeper::eventOrders_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("pauseMs");
    // What the controller heard, in order.
    QTest::addColumn<QStringList>("heard");
    // Transports made in all; never two alive at once.
    QTest::addColumn<int>("made");

    const QStringList connection { QStringLiteral("connection") };

    // Release before or after the thread ends.
    QTest::newRow("closed by the transport: heard, then the next one")
        << "connected deliver closed end deliver await-end" << PauseMs
        << QStringList { "connection", "closed" } << 2;
    QTest::newRow("released while its thread runs")
        << "connected deliver release await-end" << PauseMs << connection << 2;
    QTest::newRow("thread ends without a close report: heard as closed")
        << "connected deliver end await-end" << PauseMs << QStringList { "connection", "closed" }
        << 2;
    QTest::newRow("released after its thread ended, before the keeper saw the end")
        << "connected deliver end deliver ended release await-end" << PauseMs << connection << 2;

    // Reports that arrive after the release.
    QTest::newRow("late close report of a released transport is dropped")
        << "connected deliver closed end release deliver await-end" << PauseMs << connection << 2;
    QTest::newRow("accepting INITACK of the live transport is handed on")
        << "connected deliver initack0 deliver" << PauseMs
        << QStringList { "connection", "initack 0" } << 1;
    QTest::newRow("accepting INITACK of a released transport is dropped")
        << "connected deliver initack0 release deliver await-end" << PauseMs << connection << 2;
    QTest::newRow("refusal of a released transport is handed on")
        << "connected deliver initack3 release deliver await-end" << PauseMs
        << QStringList { "connection", "initack 3" } << 2;
    // Codes 3 and above 5 close the connection before the INITACK is passed on.
    QTest::newRow("refusal after the transport closed is handed on")
        << "connected deliver closed initack3 end deliver await-end" << PauseMs
        << QStringList { "connection", "closed", "initack 3" } << 2;
    QTest::newRow("commands, data and status of a released transport are handed on")
        << "connected deliver cmd periodic status release deliver await-end" << PauseMs
        << QStringList { "connection", "data 3", "data 4", "data 8" } << 2;
    QTest::newRow("acknowledgement of the live transport is handed on")
        << "connected deliver ack deliver" << PauseMs << QStringList { "connection", "sent" } << 1;
    QTest::newRow("acknowledgement of a released transport is dropped")
        << "connected deliver ack release deliver await-end" << PauseMs << connection << 2;
    QTest::newRow("connection report of a released transport is dropped")
        << "connected release deliver await-end" << PauseMs << QStringList() << 2;

    // Before any connection.
    QTest::newRow("failed first attempt is handed on")
        << "failed deliver" << PauseMs << QStringList { "failed attempt" } << 1;
    QTest::newRow("closed before a connection: released by the keeper, nothing heard")
        << "closed end deliver await-end" << PauseMs << QStringList() << 2;
    QTest::newRow("thread ends before a connection: the next one without a pause")
        << "end await-end" << EndlessPauseMs << QStringList() << 2;

    // When the next transport may come.
    QTest::newRow("connect request while a released thread runs waits for its end")
        << "connected deliver hold release await-pause connect unhold await-end" << PauseMs
        << connection << 2;
    QTest::newRow("connect request during the pause after a release waits")
        << "connected deliver release await-end connect" << EndlessPauseMs << connection << 1;

    // Destruction.
    QTest::newRow("destroyed with the live transport")
        << "connected deliver destroy" << PauseMs << connection << 1;
    QTest::newRow("destroyed with a released transport still busy")
        << "connected deliver busy release destroy" << PauseMs << connection << 1;
    QTest::newRow("destroyed with a released transport whose end it has not seen")
        << "connected deliver release deleted destroy" << PauseMs << connection << 1;
}

// The controller's side is played as BGPCom plays it: it adopts the
// transport that reports a connection and releases it when it hears it
// closed.
void TestGLinkTransportKeeper::eventOrders()
{
    QFETCH(QString, steps);
    QFETCH(int, pauseMs);
    QFETCH(QStringList, heard);
    QFETCH(int, made);

    FakeTransport::s_deleted.acquire(FakeTransport::s_deleted.available());
    QList<FakeTransport*> transports;
    int madeWhileOneAlive = 0;
    QStringList reports;
    GLinkTransportTcp* adopted = nullptr;
    QObject controller;
    auto keeper = std::make_unique<GLinkTransportKeeper>(
        [&] {
            if (FakeTransport::s_alive > 0)
                ++madeWhileOneAlive;
            transports.append(new FakeTransport);
            return transports.last();
        },
        pauseMs);
    connect(keeper.get(), &GLinkTransportKeeper::newConnection, &controller,
            [&](quint16, GLinkTransportTcp* p) {
                reports.append(p ? QStringLiteral("connection") : QStringLiteral("failed attempt"));
                if (p)
                    adopted = p;
            });
    connect(keeper.get(), &GLinkTransportKeeper::closedConnection, &controller, [&](quint16) {
        reports.append(QStringLiteral("closed"));
        keeper->release(adopted);
        adopted = nullptr;
    });
    connect(keeper.get(), &GLinkTransportKeeper::readyReadFromGLink, &controller,
            [&](quint16, quint8 msgId, QByteArray data, GLinkTransportBase*) {
                if (msgId == GLINK_MSG_ID_INITACK)
                    reports.append(QStringLiteral("initack %1").arg(GLinkInitAck(data).errorCode));
                else
                    reports.append(QStringLiteral("data %1").arg(msgId));
            });
    connect(keeper.get(), &GLinkTransportKeeper::messageSent, &controller,
            [&](quint16, quint32, GLinkTransportBase*) { reports.append(QStringLiteral("sent")); });

    keeper->connectWhenDue();
    QCOMPARE(transports.size(), 1);

    QSemaphore entered;
    QSemaphore gate;
    const QStringList words = steps.split(QLatin1Char(' '));
    for (const QString& word : words) {
        QVERIFY2(stepWords().contains(word), qPrintable(word));
        const Step step = stepWords().value(word);
        FakeTransport* newest = transports.last();
        // Runs `emitIt` in the newest transport's thread and waits for it.
        auto report = [newest](auto emitIt) {
            QMetaObject::invokeMethod(
                newest, [newest, emitIt] { emitIt(newest); }, Qt::BlockingQueuedConnection);
        };
        auto reportData = [&report](quint8 msgId, const QByteArray& body) {
            report(
                [msgId, body](FakeTransport* t) { emit t->readyReadFromGLink(0, msgId, body, t); });
        };
        const int madeBefore = transports.size();
        switch (step) {
        case Step::ReportConnection:
            report([](FakeTransport* t) { emit t->newConnection(0, t); });
            break;
        case Step::ReportFailedAttempt:
            report([](FakeTransport* t) { emit t->newConnection(0, nullptr); });
            break;
        case Step::ReportClosed:
            report([](FakeTransport* t) { emit t->closedConnection(0); });
            break;
        case Step::ReportInitAck0:
            reportData(GLINK_MSG_ID_INITACK, GLinkInitAck(GLinkInitAck::NO_ERROR, "").serialize());
            break;
        case Step::ReportInitAck3:
            reportData(GLINK_MSG_ID_INITACK,
                       GLinkInitAck(GLinkInitAck::BU_NOT_READY, "not ready").serialize());
            break;
        case Step::ReportCmd:
            reportData(GLINK_MSG_ID_CMD, "cmd");
            break;
        case Step::ReportPeriodic:
            reportData(GLINK_MSG_ID_PERIODIC_DATA, "periodic");
            break;
        case Step::ReportStatus:
            reportData(GLINK_MSG_BASE_STATUS, "status");
            break;
        case Step::ReportAck:
            report([](FakeTransport* t) { emit t->messageSent(0, 0, t); });
            break;
        case Step::EndThread:
            report([](FakeTransport* t) { emit t->finished(); });
            break;
        case Step::Deliver:
            QCoreApplication::sendPostedEvents();
            break;
        case Step::Release:
            keeper->release(newest);
            break;
        case Step::Hold:
        case Step::BusyHold: {
            const int holdMs = step == Step::Hold ? WaitMs : BusyHoldMs;
            QMetaObject::invokeMethod(
                newest,
                [&entered, &gate, holdMs] {
                    entered.release();
                    gate.tryAcquire(1, holdMs);
                },
                Qt::QueuedConnection);
            QVERIFY(entered.tryAcquire(1, WaitMs));
            break;
        }
        case Step::Unhold:
            gate.release();
            break;
        case Step::WaitThreadEnd:
            // Not released, so neither it nor its thread is deleted meanwhile.
            QVERIFY(newest->thread()->wait(WaitMs));
            break;
        case Step::WaitDeleted:
            QVERIFY(FakeTransport::s_deleted.tryAcquire(1, WaitMs));
            break;
        case Step::AwaitEnd:
            // A newer transport is made only after the end has been seen.
            QTRY_VERIFY_WITH_TIMEOUT(!keeper->holdsTransport() || transports.size() > madeBefore,
                                     WaitMs);
            break;
        case Step::AwaitPauseEnd:
            QTRY_VERIFY_WITH_TIMEOUT(!keeper->isPausing(), WaitMs);
            break;
        case Step::ConnectRequest:
            keeper->connectWhenDue();
            break;
        case Step::Destroy:
            keeper.reset();
            break;
        }
    }
    if (keeper) {
        QTRY_COMPARE_WITH_TIMEOUT(transports.size(), made, WaitMs);
        keeper.reset();
    }
    QCOMPARE(transports.size(), made);
    QCOMPARE(FakeTransport::s_alive.load(), 0);
    QCOMPARE(madeWhileOneAlive, 0);
    QCOMPARE(reports, heard);
}

ORVANE_TEST_MAIN(TestGLinkTransportKeeper)
#include "tst_glinktransportkeeper.moc"
