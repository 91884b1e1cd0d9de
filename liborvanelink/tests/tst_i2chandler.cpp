/*
 * Queues reads and writes on an i2cHandler and checks the transfers that reach a simulated bus and
 * the results that come back through readyReadFromI2C. Init starts a fresh bus and its server at
 * the mapped device path before a test builds its handler, because the handler opens the device in
 * its constructor. Requests are carried out after the call returns, so the tests wait on the
 * signal, the bus log or the message log before they compare. The program also serves as its own
 * child process: main looks for an environment variable and, if it is set, makes one illegal call
 * instead of running the tests.
 */
#include "i2chandler.h"
#include "logcapture.h"
#include "simfuelgauge.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "simlightsensor.h"
#include "system/hostseam.h"
#include "testenv.h"

#include <QProcess>
#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <thread>

// The I2C bus worker against the simulated bus: what goes on the wire, in
// which order, and what comes back to the listeners.
namespace {
// An upper limit for waiting, not a delay: the waits end as soon as their condition holds.
constexpr int WaitMs = 5000;
const QString BusName = QStringLiteral("/dev/i2c-2");
// Tells a started copy of this program which illegal call to make; main reads it before anything
// else is tested.
const char* const ChildCaseVariable = "TST_I2CHANDLER_CHILD_CASE";
} // namespace

class TestI2cHandler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readGivesExactlyTheRequestedBytes_data();
    void readGivesExactlyTheRequestedBytes();
    void writePutsTheRegisterFirstInOneTransfer_data();
    void writePutsTheRegisterFirstInOneTransfer();
    void everyListenerGetsEveryResult();
    void twoRequesterThreadsAreServedInEnqueueOrder();
    void absentChipLogsWritesAndDropsReads();
    void missingBusKeepsTheProgramRunning();
    void programmingErrorsEndTheProcess_data();
    void programmingErrorsEndTheProcess();

private:
    // The server is built on a plain pointer to the bus, so the bus is declared first and, as
    // members go in reverse order, destroyed last.
    std::unique_ptr<SimI2cBus> bus;
    std::unique_ptr<SimI2cBusServer> server;
};

// Runs before each data row as well, so every row starts with an empty transfer log and with the
// chips in their initial state.
void TestI2cHandler::init()
{
    bus = std::make_unique<SimI2cBus>();
    bus->addUnitChips();
    server = std::make_unique<SimI2cBusServer>(bus.get());
    // The server listens at the path under the device root, while the tests give the handler the
    // plain BusName.
    QVERIFY(server->listen(HostSeam::devicePath(BusName)));
}

void TestI2cHandler::cleanup()
{
    // The server goes first, as it still points at the bus.
    server.reset();
    bus.reset();
}

void TestI2cHandler::readGivesExactlyTheRequestedBytes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");

    // The fuel gauge holds design capacity 3400 (0x0D48), the light sensor
    // result 0x5FFF; the chips' own byte orders reach the listener untouched.
    QTest::newRow("gauge word, least significant byte first")
        << 0x0B << 0x18 << 2 << QByteArray::fromHex("480d");
    QTest::newRow("light sensor word, most significant byte first")
        << 0x44 << 0x00 << 2 << QByteArray::fromHex("5fff");
    // Asking for less than the register holds gives its first byte on the wire, here the low byte
    // 0x48 of 0x0D48.
    QTest::newRow("one byte") << 0x0B << 0x18 << 1 << QByteArray::fromHex("48");
    QTest::newRow("past the register the bus reads idle")
        << 0x0B << 0x18 << 4 << QByteArray::fromHex("480dffff");
    // 128 bytes is the limit: 2 from the register and 126 idle ones of 0xFF. A read of 129 ends
    // the process, as tested further down.
    QTest::newRow("the most the worker reads")
        << 0x0B << 0x18 << 128 << (QByteArray::fromHex("480d") + QByteArray(126, char(0xFF)));
}

void TestI2cHandler::readGivesExactlyTheRequestedBytes()
{
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    bus->fuelGauge()->setDesignCapacity(0x0D48);
    bus->lightSensor()->setRawResult(0x5FFF);

    i2cHandler handler(nullptr, BusName);
    QSignalSpy results(&handler, &i2cHandler::readyReadFromI2C);
    handler.i2cRead(quint8(address), quint8(reg), quint8(count));

    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(0).value<quint8>(), quint8(address));
    QCOMPARE(results.at(0).at(1).value<quint8>(), quint8(reg));
    QCOMPARE(results.at(0).at(2).toByteArray(), expected);

    // Slave selected, register written alone, then a separate read.
    const QString chip = QStringLiteral("0x%1").arg(address, 2, 16, QLatin1Char('0'));
    const QString regHex = QStringLiteral("%1").arg(reg, 2, 16, QLatin1Char('0'));
    // With true, the log lines include the slave selects. The first gauge row gives "select 0x0b",
    // "write 0x0b 18" and "read 0x0b 48 0d".
    QCOMPARE(bus->logLines(true),
             QStringList({ "select " + chip, "write " + chip + " " + regHex,
                           "read " + chip + " " + QString::fromLatin1(expected.toHex(' ')) }));
}

void TestI2cHandler::writePutsTheRegisterFirstInOneTransfer_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("register only") << QByteArray();
    QTest::newRow("one byte") << QByteArray::fromHex("7f");
    QTest::newRow("a word, as given") << QByteArray::fromHex("85db");
    // The limit of 128 counts the data alone; with the register in front the transfer is 129 bytes
    // long.
    QTest::newRow("the most the worker writes") << QByteArray(128, char(0xA5));
}

void TestI2cHandler::writePutsTheRegisterFirstInOneTransfer()
{
    QFETCH(QByteArray, data);
    i2cHandler handler(nullptr, BusName);
    QSignalSpy results(&handler, &i2cHandler::readyReadFromI2C);
    LogCapture log;

    handler.i2cWrite(0x2D, 0x02, data);
    // Two entries are the select and the write. No signal announces a finished write, so the bus
    // log is what the test can wait on.
    QVERIFY(bus->waitForLogSize(2, WaitMs));

    const QVector<SimI2cTransfer> transfers = bus->log();
    QCOMPARE(transfers.size(), 2);
    QCOMPARE(transfers.at(0).text(), QStringLiteral("select 0x2d"));
    QCOMPARE(transfers.at(1).kind, SimI2cTransfer::Write);
    QCOMPARE(transfers.at(1).address, quint8(0x2D));
    // Register and data must be in one transfer: had they been split, this entry would hold the
    // register alone.
    QCOMPARE(transfers.at(1).bytes, QByteArray(1, char(0x02)) + data);
    QVERIFY(transfers.at(1).acknowledged);
    QVERIFY(!log.contains(QStringLiteral("Wrong number of bytes")));
    QCOMPARE(results.size(), 0); // a write reports nothing back
}

// Results are not addressed to whoever asked. Both spies see both reads, so a listener has to pick
// out its own by the address and register in the signal.
void TestI2cHandler::everyListenerGetsEveryResult()
{
    i2cHandler handler(nullptr, BusName);
    QSignalSpy asker(&handler, &i2cHandler::readyReadFromI2C);
    QSignalSpy bystander(&handler, &i2cHandler::readyReadFromI2C);

    handler.i2cRead(0x44, 0x00, 2);
    handler.i2cRead(0x0B, 0x0D, 2);
    QTRY_COMPARE_WITH_TIMEOUT(asker.size(), 2, WaitMs);
    QCOMPARE(bystander.size(), 2);
    QCOMPARE(asker.at(0).at(0).value<quint8>(), quint8(0x44));
    QCOMPARE(asker.at(1).at(0).value<quint8>(), quint8(0x0B));
    QCOMPARE(asker.at(1).at(1).value<quint8>(), quint8(0x0D));
}

void TestI2cHandler::twoRequesterThreadsAreServedInEnqueueOrder()
{
    i2cHandler handler(nullptr, BusName);
    QSignalSpy results(&handler, &i2cHandler::readyReadFromI2C);
    bus->fuelGauge()->setStateOfCharge(42);

    // Hold the bus with a first transfer, so that everything the two threads
    // enqueue waits in the queue while they go on.
    bus->setStuck(0x0B, true);
    handler.i2cRead(0x0B, 0x0D, 2);
    // Without this wait the threads could start before the worker is held, and their requests
    // might be served one by one instead of queueing up.
    QVERIFY(bus->waitUntilHeld(WaitMs));

    constexpr int Rounds = 4;
    // The two semaphores pass a single turn back and forth, the writer first. The calls therefore
    // come from two threads yet in a known order: write 0, read 0, write 1, read 1 and so on.
    QSemaphore turnA(1);
    QSemaphore turnB(0);
    std::thread writer([&] {
        for (int i = 0; i < Rounds; ++i) {
            turnA.acquire();
            handler.i2cWrite(0x2D, quint8(i), QByteArray(1, char(0x10 + i)));
            turnB.release();
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < Rounds; ++i) {
            turnB.acquire();
            handler.i2cRead(0x44, quint8(i), 1);
            turnA.release();
        }
    });
    writer.join();
    reader.join();
    // Released only after both threads have ended, so all eight requests are already queued behind
    // the held one.
    bus->setStuck(0x0B, false);

    // One result from the held read and one from each of the four reads; the writes give none.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1 + Rounds, WaitMs);
    // The charge of 42 is 0x2a, sent low byte first.
    QStringList expected { "write 0x0b 0d", "read 0x0b 2a 00" };
    for (int i = 0; i < Rounds; ++i) {
        // Round 1 gives "write 0x2d 01 11". The register is formatted in decimal, which looks the
        // same as hexadecimal as long as Rounds stays at 10 or below.
        expected << QStringLiteral("write 0x2d %1 %2")
                        .arg(i, 2, 10, QLatin1Char('0'))
                        .arg(0x10 + i, 2, 16);
        expected << QStringLiteral("write 0x44 %1").arg(i, 2, 10, QLatin1Char('0'))
                 << QStringLiteral("read 0x44 00");
    }
    // Without the argument the selects are left out of the lines; the loop below checks them from
    // the full log.
    QCOMPARE(bus->logLines(), expected);

    // Each request is its own slave select, then its register write, then
    // (for a read) its read transfer.
    const QVector<SimI2cTransfer> log = bus->log();
    int requests = 0;
    // Each pass takes one whole request and moves i past it, two entries for a write and three for
    // a read, so the loop header counts requests, not entries.
    for (int i = 0; i < log.size(); ++requests) {
        QCOMPARE(log.at(i).kind, SimI2cTransfer::Select);
        const quint8 address = log.at(i++).address;
        QVERIFY(i < log.size());
        QCOMPARE(log.at(i).kind, SimI2cTransfer::Write);
        QCOMPARE(log.at(i++).address, address);
        // A read transfer follows only for a read request; after a write, the next entry is
        // already the select of the next request.
        if (i < log.size() && log.at(i).kind == SimI2cTransfer::Read)
            QCOMPARE(log.at(i++).address, address);
    }
    // The held read plus a write and a read in each of four rounds makes 9.
    QCOMPARE(requests, 1 + 2 * Rounds);
    QCOMPARE(results.at(0).at(2).toByteArray(), QByteArray::fromHex("2a00"));
}

void TestI2cHandler::absentChipLogsWritesAndDropsReads()
{
    bus->setAbsent(0x0B, true);
    i2cHandler handler(nullptr, BusName);
    QSignalSpy results(&handler, &i2cHandler::readyReadFromI2C);
    LogCapture log;

    handler.i2cRead(0x0B, 0x0D, 2);
    handler.i2cWrite(0x0B, 0x0D, QByteArray::fromHex("0102"));
    // Queued last, so its result also shows that the two requests to the absent chip have been
    // dealt with.
    handler.i2cRead(0x44, 0x00, 2); // the rest of the bus still answers
    QVERIFY(results.wait(WaitMs));

    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(0).value<quint8>(), quint8(0x44));
    // Both requests fail at their first write. The read stops there: no read transfer follows the
    // refused register.
    QCOMPARE(
        bus->logLines(),
        QStringList({ "write 0x0b nack", "write 0x0b nack", "write 0x44 00", "read 0x44 00 00" }));
    // Only the failed write logs this; the failed read is dropped without the message.
    QCOMPARE(log.count(QStringLiteral("Wrong number of bytes written while sending in i2c")), 1);
    // Selecting a slave does not contact the chip, so its absence shows only at the first
    // transfer.
    QVERIFY(!log.contains(QStringLiteral("Failed to set i2c address")));
}

void TestI2cHandler::missingBusKeepsTheProgramRunning()
{
    server.reset(); // nothing at the bus's path
    // The capture has to exist before the handler, whose constructor logs the failed open.
    LogCapture log;
    i2cHandler handler(nullptr, BusName);
    QSignalSpy results(&handler, &i2cHandler::readyReadFromI2C);
    QVERIFY(log.contains(QStringLiteral("Failed to open: ")));
    QVERIFY(log.contains(BusName));

    handler.i2cRead(0x0B, 0x0D, 2);
    handler.i2cWrite(0x2D, 0x00, QByteArray::fromHex("85db"));
    handler.i2cRead(0x44, 0x00, 2);
    // Each of the three requests is still taken from the queue and fails at its slave select. The
    // write then adds its own message about the byte count, the reads do not.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("Failed to set i2c address")), 3, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        log.count(QStringLiteral("Wrong number of bytes written while sending in i2c")), 1, WaitMs);
    // Gives a late result time to arrive; right after the log messages a count of 0 would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(results.size(), 0); // reads give nothing, not even an error signal
}

// The values lie just past their limits: 0x80 is one above the highest 7-bit address 0x7F, and 129
// is one above the 128 bytes allowed.
void TestI2cHandler::programmingErrorsEndTheProcess_data()
{
    QTest::addColumn<QString>("childCase");
    QTest::addColumn<QString>("fatal");
    QTest::newRow("read at address 0x80") << "read-address"
                                          << "Illegal i2c address";
    QTest::newRow("write at address 0x80") << "write-address"
                                           << "Illegal i2c address";
    QTest::newRow("read of 129 bytes") << "read-size"
                                       << "I2C to many bytes to read";
    QTest::newRow("write of 129 bytes") << "write-size"
                                        << "I2C to many bytes to write";
    QTest::newRow("device name of 40 characters") << "name"
                                                  << "To long device name in i2c constructor.";
}

// A fatal message aborts the process, so each case runs in a child started from this same
// executable, and the parent checks how it ended and what it wrote to standard error.
void TestI2cHandler::programmingErrorsEndTheProcess()
{
    QFETCH(QString, childCase);
    QFETCH(QString, fatal);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildCaseVariable), childCase);
    // Puts the message type in front of the text, so that the check below can tell a fatal message
    // from a mere warning with the same words.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    // With handle_abort=0 AddressSanitizer leaves SIGABRT alone, so the abort ends the child by
    // signal and counts as CrashExit.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    // If the illegal call returned, the child would go on to exit normally and fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString output = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(output.contains(QStringLiteral("fatal: ") + fatal), qPrintable(output));
}

// The child side of programmingErrorsEndTheProcess: one bad call, which must
// not return.
static int runChildCase(const QByteArray& childCase)
{
    // Handled before the common handler is built, because here the constructor itself is the
    // illegal call. "/dev/" and 35 letters make 40 characters.
    if (childCase == "name") {
        i2cHandler handler(nullptr, QStringLiteral("/dev/") + QString(35, QLatin1Char('x')));
        return 0;
    }
    i2cHandler handler(nullptr, BusName);
    if (childCase == "read-address")
        handler.i2cRead(0x80, 0, 2);
    else if (childCase == "write-address")
        handler.i2cWrite(0x80, 0, QByteArray());
    else if (childCase == "read-size")
        handler.i2cRead(0x0B, 0, 129);
    else if (childCase == "write-size")
        handler.i2cWrite(0x0B, 0, QByteArray(129, 'x'));
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray childCase = qgetenv(ChildCaseVariable);
    // This has to come before qExec: a child that ran the tests would reach
    // programmingErrorsEndTheProcess and start children of its own, without end.
    if (!childCase.isEmpty())
        return runChildCase(childCase);
    TestI2cHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_i2chandler.moc"
