#include "cfallbackservicec.h"
#include "gfallbackservicec.h"
#include "mcucfallbackservice.h"
#include "mcugfallbackservice.h"
#include "mcusimulator.h"
#include "metatypes.h"
#include "servicelayerthread.h"
#include "simulatorthread.h"
#include "testbytes.h"
#include "testenv.h"
#include "testmain.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 10000;

// A G-link message frame of `size` bytes (msgType 0) whose bytes tell it apart.
QByteArray messageFrame(int size, int seed)
{
    QByteArray frame(size, '\0');
    for (int i = 0; i < size; ++i)
        frame[i] = char((i * 11 + seed) & 0xFF);
    frame[4] = 0;
    return frame;
}

// The acknowledgement of a heartbeat.
const QByteArray AckFrame = hex("00 00 01 00 01 00 00 00 00 00 00 00 00 B5 31 FC 87 00 00 00 00");

} // namespace

// Stands in, in the main thread, for the G-link side the services are wired
// to: the fallback transport (service 5) and the G-link controller (service 4).
class GLinkSideStandIn : public QObject
{
    Q_OBJECT
public:
    QByteArrayList messages; // from fallbackRx
    QList<quint16> remoteIds;
    QByteArrayList serviceForwards; // from cFallbackTx
    bool allInMainThread = true;

signals:
    void dataToServiceLayer(quint16 remoteId, const QByteArray& data);
    void sendServiceForwardToService(QByteArray data);

public slots:
    void dataFromServiceLayer(quint16 remoteId, const QByteArray& data)
    {
        remoteIds.append(remoteId);
        messages.append(data);
        allInMainThread = allInMainThread && QThread::currentThread() == qApp->thread();
    }
    void recvServiceForward(QByteArray data)
    {
        serviceForwards.append(data);
        allInMainThread = allInMainThread && QThread::currentThread() == qApp->thread();
    }
};

// Services 4 and 5 end to end: the simulated firmware's tunnel ends on a
// pseudo-terminal in a thread of their own (they must acknowledge within the
// link's 50 ms however busy the test's thread is), the real serial port,
// transport layer and service layer in a service thread, and a stand-in for
// the G-link side in the main thread.
class TestFallbackLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void framesFromTheUnitReachTheBaseWhole_data();
    void framesFromTheUnitReachTheBaseWhole();
    void acknowledgementWaitsForTheMessagesLastBlock();
    void transferStallsWithoutRequestsAndGoesOnWithTheNext();
    void framesFromTheBaseReachTheTransportWhole_data();
    void framesFromTheBaseReachTheTransportWhole();
    void serviceTrafficPassesUnchangedBothWays();

private:
    GfallbackServiceC::LinkStatus tunnelStatus()
    {
        GfallbackServiceC::LinkStatus status = GfallbackServiceC::FREE;
        QMetaObject::invokeMethod(
            gService, [this, &status] { status = gService->linkStatus(); },
            Qt::BlockingQueuedConnection);
        return status;
    }

    // The firmware's tunnel ends, read in the simulator's thread.
    QByteArrayList framesFromUnit() const
    {
        return simulator.run([this] { return tunnelEnd->framesFromUnit(); });
    }
    QByteArrayList blocksFromUnit() const
    {
        return simulator.run([this] { return tunnelEnd->blocksFromUnit(); });
    }

    SimulatorThread simulator { QStringLiteral("McuSimulator") };
    std::unique_ptr<McuSimulator> mcu; // lives in the simulator's thread
    McuGFallbackService* tunnelEnd = nullptr; // child of mcu
    McuCFallbackService* forwardEnd = nullptr; // child of mcu
    QThread* serviceThread = nullptr;
    ServiceLayer* serviceLayer = nullptr; // deleted when its thread finishes
    GfallbackServiceC* gService = nullptr;
    CFallbackServiceC* cService = nullptr;
    std::unique_ptr<GLinkSideStandIn> glink;
};

void TestFallbackLink::initTestCase()
{
    registerOrvaneMetaTypes();
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    tunnelEnd = new McuGFallbackService(mcu.get());
    forwardEnd = new McuCFallbackService(mcu.get());
    McuFaults faults;
    faults.retransmitIntervalMs = 1000; // one block stays one on a loaded machine
    mcu->setFaults(faults);
    simulator.adopt(mcu.get());
    QVERIFY2(simulator.run([this] { return mcu->start(); }), qPrintable(mcu->errorString()));

    serviceThread = new QThread();
    serviceLayer = startServiceLayer(serviceThread);
    QVERIFY(serviceLayer);
    gService
        = qobject_cast<GfallbackServiceC*>(serviceLayer->getServices().value(SERV_ID_GFALLBACK));
    cService
        = qobject_cast<CFallbackServiceC*>(serviceLayer->getServices().value(SERV_ID_CFALLBACK));
    QVERIFY(gService);
    QVERIFY(cService);
    QCOMPARE(gService->thread(), serviceThread);

    // Wired as the G-link controller and the facade wire them.
    glink = std::make_unique<GLinkSideStandIn>();
    QVERIFY(connect(glink.get(), SIGNAL(dataToServiceLayer(quint16, QByteArray)), gService,
                    SLOT(fallbackTx(quint16, QByteArray))));
    QVERIFY(connect(gService, SIGNAL(fallbackRx(quint16, QByteArray)), glink.get(),
                    SLOT(dataFromServiceLayer(quint16, QByteArray))));
    QVERIFY(connect(cService, SIGNAL(cFallbackTx(QByteArray)), glink.get(),
                    SLOT(recvServiceForward(QByteArray))));
    QVERIFY(connect(glink.get(), SIGNAL(sendServiceForwardToService(QByteArray)), cService,
                    SLOT(CFallbackRx(QByteArray))));
}

void TestFallbackLink::init()
{
    // Each test starts with the tunnel idle.
    QTRY_COMPARE_WITH_TIMEOUT(tunnelStatus(), GfallbackServiceC::FREE, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(simulator.run([this] { return mcu->pendingCount(); }), 0, WaitMs);
    simulator.run([this] {
        tunnelEnd->setWithholdRequests(0);
        tunnelEnd->setDropBlocksFromUnit(0);
        tunnelEnd->setBlockDataBytes(McuGFallbackService::BlockDataBytes);
        tunnelEnd->clearRecords();
        forwardEnd->clearRecords();
    });
    glink->messages.clear();
    glink->remoteIds.clear();
    glink->serviceForwards.clear();
}

void TestFallbackLink::cleanupTestCase()
{
    serviceThread->quit();
    QVERIFY(serviceThread->wait(WaitMs));
    delete serviceThread;
    glink.reset();
    simulator.stop([this] { mcu.reset(); });
}

void TestFallbackLink::framesFromTheUnitReachTheBaseWhole_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<QStringList>("lengths"); // remaining-length bytes of the blocks seen
    QTest::newRow("600 bytes") << 600 << QStringList { "5802", "5e01", "6400" };
    QTest::newRow("INIT frame, 43 bytes") << 43 << QStringList { "2b00" };
    QTest::newRow("251 bytes") << 251 << QStringList { "fb00", "0100" };
}

void TestFallbackLink::framesFromTheUnitReachTheBaseWhole()
{
    QFETCH(int, frameBytes);
    QFETCH(QStringList, lengths);
    const QByteArray frame = messageFrame(frameBytes, frameBytes);
    emit glink->dataToServiceLayer(0x0101, frame);
    QTRY_COMPARE_WITH_TIMEOUT(framesFromUnit(), QByteArrayList { frame }, WaitMs);
    QStringList seen;
    for (const QByteArray& block : blocksFromUnit())
        seen.append(QString::fromLatin1(block.left(2).toHex()));
    QCOMPARE(seen, lengths);
    // The request after the last block frees the tunnel.
    QTRY_COMPARE_WITH_TIMEOUT(tunnelStatus(), GfallbackServiceC::FREE, WaitMs);
    QCOMPARE(simulator.run([this] { return tunnelEnd->requestsSent(); }), lengths.size());
}

void TestFallbackLink::acknowledgementWaitsForTheMessagesLastBlock()
{
    const QByteArray frame = messageFrame(600, 7);
    const QByteArray next = messageFrame(100, 8);
    emit glink->dataToServiceLayer(0, frame);
    emit glink->dataToServiceLayer(0, AckFrame);
    QTRY_COMPARE_WITH_TIMEOUT(framesFromUnit().size(), 2, WaitMs);
    // Offered while the acknowledgement is out: waits for its request.
    emit glink->dataToServiceLayer(0, next);
    QTRY_COMPARE_WITH_TIMEOUT(framesFromUnit(), (QByteArrayList { frame, AckFrame, next }), WaitMs);
    QCOMPARE(blocksFromUnit().at(3), hex("1500") + AckFrame);
}

void TestFallbackLink::transferStallsWithoutRequestsAndGoesOnWithTheNext()
{
    const QByteArray frame = messageFrame(600, 9);
    simulator.run([this] { tunnelEnd->setWithholdRequests(1); });
    emit glink->dataToServiceLayer(0, frame);
    QTRY_COMPARE_WITH_TIMEOUT(blocksFromUnit().size(), 1, WaitMs);
    QTest::qWait(200);
    QCOMPARE(blocksFromUnit().size(), 1);
    QCOMPARE(tunnelStatus(), GfallbackServiceC::BUSY_MSG);
    simulator.run([this] { tunnelEnd->requestNextBlock(); });
    QTRY_COMPARE_WITH_TIMEOUT(framesFromUnit(), QByteArrayList { frame }, WaitMs);
}

void TestFallbackLink::framesFromTheBaseReachTheTransportWhole_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("blockDataBytes");
    QTest::newRow("700 bytes in blocks of 250") << 700 << 250;
    QTest::newRow("700 bytes in blocks of 64") << 700 << 64;
    QTest::newRow("700 bytes in blocks of 300") << 700 << 300;
    QTest::newRow("acknowledgement frame") << 21 << 250;
}

void TestFallbackLink::framesFromTheBaseReachTheTransportWhole()
{
    QFETCH(int, frameBytes);
    QFETCH(int, blockDataBytes);
    const QByteArray first = messageFrame(frameBytes, 1);
    const QByteArray second = messageFrame(30, 2);
    simulator.run([&] {
        tunnelEnd->setBlockDataBytes(blockDataBytes);
        tunnelEnd->frameFromBase(first);
        tunnelEnd->frameFromBase(second);
    });
    QTRY_COMPARE_WITH_TIMEOUT(glink->messages, (QByteArrayList { first, second }), WaitMs);
    QCOMPARE(glink->remoteIds, (QList<quint16> { 0, 0 }));
    QVERIFY(glink->allInMainThread);
    // Nothing goes back: the main processor never asks for blocks.
    QTest::qWait(100);
    QVERIFY(blocksFromUnit().isEmpty());
}

void TestFallbackLink::serviceTrafficPassesUnchangedBothWays()
{
    const QByteArray toBase = hex("00 01 7f 80 fe ff 0a");
    simulator.run([&] { forwardEnd->serviceDataToBase(toBase); });
    QTRY_COMPARE_WITH_TIMEOUT(glink->serviceForwards, QByteArrayList { toBase }, WaitMs);
    QVERIFY(glink->allInMainThread);

    const QByteArray fromBase = hex("01 02 03 04 05 06 07");
    emit glink->sendServiceForwardToService(fromBase);
    QTRY_COMPARE_WITH_TIMEOUT(simulator.run([this] { return forwardEnd->received(); }),
                              QByteArrayList { fromBase }, WaitMs);
    QVERIFY(simulator.run([this] { return forwardEnd->malformed(); }).isEmpty());
    QVERIFY(blocksFromUnit().isEmpty());
}

ORVANE_TEST_MAIN(TestFallbackLink)
#include "tst_fallbacklink.moc"
