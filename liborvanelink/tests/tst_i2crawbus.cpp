#include "simfuelgauge.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "system/hostseam.h"
#include "system/i2crawbus.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

#include <array>
#include <cerrno>

// The host build's raw transfers against the simulated bus: the results and
// errno values of the system calls they stand for, in-process and against
// the simulator's command-line program.
namespace {
const QString BusName = QStringLiteral("/dev/i2c-2");
constexpr int WaitMs = 10000;

// Register write then read, as the bus worker does it.
QByteArray readRegister(int fd, quint8 address, quint8 reg, int count)
{
    std::array<quint8, 8> bytes {};
    if (I2cRawBus::selectSlave(fd, address) != 0 || I2cRawBus::write(fd, &reg, 1) != 1)
        return QByteArray();
    const ssize_t got = I2cRawBus::read(fd, bytes.data(), size_t(count));
    return got < 0 ? QByteArray()
                   : QByteArray(reinterpret_cast<const char*>(bytes.data()), int(got));
}
} // namespace

class TestI2cRawBus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void transfersGiveTheSystemCallsResults();
    void absentChipIsNotAcknowledged();
    void eachOpenBusKeepsItsOwnSlave();
    void missingBusFailsToOpen();
    void vanishedSimulatorFailsTheTransfer();
    void commandLineSimulatorServesTheDeviceRoot();
    void commandLineSimulatorRefusesTheRealRoot();

private:
    std::unique_ptr<SimI2cBus> bus;
    std::unique_ptr<SimI2cBusServer> server;
};

void TestI2cRawBus::init()
{
    bus = std::make_unique<SimI2cBus>();
    bus->addUnitChips();
    server = std::make_unique<SimI2cBusServer>(bus.get());
    QVERIFY(server->listen(HostSeam::devicePath(BusName)));
}

void TestI2cRawBus::cleanup()
{
    server.reset();
    bus.reset();
}

void TestI2cRawBus::transfersGiveTheSystemCallsResults()
{
    bus->fuelGauge()->setStateOfCharge(55);
    const int fd = I2cRawBus::open(BusName);
    QVERIFY(fd >= 0);
    QCOMPARE(I2cRawBus::selectSlave(fd, 0x0B), 0);
    const quint8 reg = 0x0D;
    QCOMPARE(I2cRawBus::write(fd, &reg, 1), ssize_t(1));
    std::array<quint8, 2> bytes {};
    QCOMPARE(I2cRawBus::read(fd, bytes.data(), bytes.size()), ssize_t(2));
    QCOMPARE(int(bytes[0]), 55);
    QCOMPARE(int(bytes[1]), 0);

    const std::array<quint8, 3> word { 0x00, 0x12, 0x34 };
    QCOMPARE(I2cRawBus::selectSlave(fd, 0x2D), 0);
    QCOMPARE(I2cRawBus::write(fd, word.data(), word.size()), ssize_t(3));
    QCOMPARE(I2cRawBus::close(fd), 0);
    QCOMPARE(bus->logLines(true),
             QStringList({ "select 0x0b", "write 0x0b 0d", "read 0x0b 37 00", "select 0x2d",
                           "write 0x2d 00 12 34" }));
}

void TestI2cRawBus::absentChipIsNotAcknowledged()
{
    bus->setAbsent(0x44, true);
    const int fd = I2cRawBus::open(BusName);
    QVERIFY(fd >= 0);
    QCOMPARE(I2cRawBus::selectSlave(fd, 0x44), 0);
    const quint8 reg = 0;
    errno = 0;
    QCOMPARE(I2cRawBus::write(fd, &reg, 1), ssize_t(-1));
    QCOMPARE(errno, ENXIO);
    std::array<quint8, 2> bytes {};
    errno = 0;
    QCOMPARE(I2cRawBus::read(fd, bytes.data(), bytes.size()), ssize_t(-1));
    QCOMPARE(errno, ENXIO);
    I2cRawBus::close(fd);
}

void TestI2cRawBus::eachOpenBusKeepsItsOwnSlave()
{
    bus->fuelGauge()->setStateOfCharge(12);
    const int gauge = I2cRawBus::open(BusName);
    const int light = I2cRawBus::open(BusName);
    QVERIFY(gauge >= 0 && light >= 0);
    QCOMPARE(I2cRawBus::selectSlave(gauge, 0x0B), 0);
    QCOMPARE(I2cRawBus::selectSlave(light, 0x44), 0);
    const quint8 reg = 0x0D;
    QCOMPARE(I2cRawBus::write(gauge, &reg, 1), ssize_t(1));
    std::array<quint8, 2> bytes {};
    QCOMPARE(I2cRawBus::read(gauge, bytes.data(), bytes.size()), ssize_t(2));
    QCOMPARE(int(bytes[0]), 12);
    QCOMPARE(bus->logLines().last(), QStringLiteral("read 0x0b 0c 00"));
    I2cRawBus::close(gauge);
    I2cRawBus::close(light);
}

void TestI2cRawBus::missingBusFailsToOpen()
{
    server.reset();
    QCOMPARE(I2cRawBus::open(BusName), -1);
    errno = 0;
    QCOMPARE(I2cRawBus::selectSlave(-1, 0x0B), -1);
    QCOMPARE(errno, EBADF);
    const quint8 reg = 0;
    QCOMPARE(I2cRawBus::write(-1, &reg, 1), ssize_t(-1));
}

void TestI2cRawBus::vanishedSimulatorFailsTheTransfer()
{
    const int fd = I2cRawBus::open(BusName);
    QVERIFY(fd >= 0);
    server.reset();
    errno = 0;
    QCOMPARE(I2cRawBus::selectSlave(fd, 0x0B), -1);
    QVERIFY(errno != 0);
    I2cRawBus::close(fd);
}

void TestI2cRawBus::commandLineSimulatorServesTheDeviceRoot()
{
    server.reset();
    QProcess sim;
    sim.setProgram(TestEnv::binaryDir() + QStringLiteral("/sim/i2c/orvane-i2c-sim"));
    sim.setArguments({ QStringLiteral("--device-root"), TestEnv::deviceRoot(),
                       QStringLiteral("--state-of-charge"), QStringLiteral("55"),
                       QStringLiteral("--absent"), QStringLiteral("0x2d"),
                       QStringLiteral("--log") });
    sim.start();
    QVERIFY(sim.waitForStarted(WaitMs));
    // The expression is evaluated again after the wait, so output is gathered.
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.readAllStandardOutput()).contains("serving"), WaitMs);

    const int fd = I2cRawBus::open(BusName);
    QVERIFY(fd >= 0);
    QCOMPARE(readRegister(fd, 0x0B, 0x0D, 2), QByteArray::fromHex("3700"));
    QCOMPARE(readRegister(fd, 0x2D, 0x00, 2), QByteArray());
    I2cRawBus::close(fd);

    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.readAllStandardOutput()).contains("write 0x2d nack"),
                             WaitMs);
    QVERIFY2(printed.contains("write 0x0b 0d\nread 0x0b 37 00\n"), printed.constData());

    sim.terminate();
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFile::exists(HostSeam::devicePath(BusName)));
}

void TestI2cRawBus::commandLineSimulatorRefusesTheRealRoot()
{
    QProcess sim;
    sim.start(TestEnv::binaryDir() + QStringLiteral("/sim/i2c/orvane-i2c-sim"),
              { QStringLiteral("--device-root"), QStringLiteral("/") });
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().contains("device root"));
}

ORVANE_TEST_MAIN(TestI2cRawBus)
#include "tst_i2crawbus.moc"
