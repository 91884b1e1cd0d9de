#include "bootloadersim.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The simulator as a client meets it: a port under the device root, replies
// over the pseudo-terminal, clients that come and go, slow replies that hold
// the input back, the reset and boot-mode lines followed through the GPIO
// files, and the bootloader-sim program with its log and flash dump.

namespace {

// A serial client on the simulator's port, raw like a programmer's.
class RawClient
{
public:
    explicit RawClient(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios mode = {};
        if (fd >= 0 && ::tcgetattr(fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(fd, TCSANOW, &mode);
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isOpen() const { return fd >= 0; }
    bool send(const QByteArray& hex)
    {
        const QByteArray bytes = QByteArray::fromHex(hex);
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Up to `count` bytes, keeping the simulator's event loop running.
    QByteArray receive(int count, int timeoutMs = 5000)
    {
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (received.size() < count && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buffer[512];
            const ssize_t n
                = ::read(fd, buffer, size_t(qMin<int>(sizeof(buffer), count - received.size())));
            if (n > 0)
                received.append(buffer, int(n));
            else
                QThread::msleep(1);
        }
        return received.toHex();
    }

private:
    int fd = -1;
};

// Writes a sysfs-style file the way the programmer does: no create, no truncate.
bool writeGpio(const QString& path, const QByteArray& text)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// How long a reply that must not come is waited for.
constexpr int SilenceMs = 300;

} // namespace

class TestBootloaderSim : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { qputenv("ORVANE_DEVICE_ROOT", root.toUtf8()); }
    void portLivesUnderTheDeviceRoot();
    void refusesWithoutADeviceRoot();
    void clientsComeAndGo();
    void slowReplyHoldsTheNextCommand();
    void refusesUnalignedWrites_data();
    void refusesUnalignedWrites();
    void followsTheResetAndBootLines();
    void linesThatAreNotOutputsAreNotFollowed();
    void answersOnlyAfterItsStartUp();
    void dumpIsTheFlash();
    void programWritesLogAndDumpOnExit();

private:
    QString root;
    QString gpio;
};

void TestBootloaderSim::init()
{
    root = TestEnv::deviceRoot();
    gpio = root + QStringLiteral("/sys/class/gpio");
}

void TestBootloaderSim::portLivesUnderTheDeviceRoot()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.portPath = QStringLiteral("/dev/ttyTEST");
    BootloaderSim sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QCOMPARE(sim.portPath(), root + QStringLiteral("/dev/ttyTEST"));
    const QFileInfo link(sim.portPath());
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), sim.slavePath());
    QVERIFY(sim.slavePath().startsWith(QLatin1String("/dev/pts/")));

    RawClient client(sim.portPath());
    QVERIFY(client.isOpen());
    QVERIFY(client.send("7f 02fd"));
    QCOMPARE(client.receive(6), QByteArray("797901045179"));
    QCOMPARE(sim.commandLog(), (QStringList { "SYNC", "GET_ID" }));
}

void TestBootloaderSim::refusesWithoutADeviceRoot()
{
    for (const QByteArray& value : { QByteArray(), QByteArray("/") }) {
        qputenv("ORVANE_DEVICE_ROOT", value);
        BootloaderSim sim(BootloaderSim::Options {});
        QString error;
        QVERIFY(!sim.start(&error));
        QVERIFY(error.contains(QLatin1String("ORVANE_DEVICE_ROOT")));
    }
}

void TestBootloaderSim::clientsComeAndGo()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    {
        RawClient first(sim.portPath());
        QVERIFY(first.send("7f"));
        QCOMPARE(first.receive(1), QByteArray("79"));
    }
    // The boot loader stays synchronised: a new client's 0x7F is a command
    // byte, which the next 0x7F does not complement.
    RawClient second(sim.portPath());
    QVERIFY(second.send("7f 7f"));
    QCOMPARE(second.receive(1), QByteArray("1f"));
    QVERIFY(second.send("01fe"));
    QCOMPARE(second.receive(5), QByteArray("7931000079"));
}

void TestBootloaderSim::slowReplyHoldsTheNextCommand()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.config.faults.eraseDelayMs = 200;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    RawClient client(sim.portPath());
    // Erase, and GET ID sent at once behind it: the ID comes after the erase's ACK.
    QVERIFY(client.send("7f 44bb ffff00 02fd"));
    QCOMPARE(client.receive(8), QByteArray("7979797901045179"));
    QCOMPARE(sim.commandLog(), (QStringList { "SYNC", "EXTENDED_ERASE mass", "GET_ID" }));
}

void TestBootloaderSim::refusesUnalignedWrites_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("write"); // address with checksum, count, data, checksum
    QTest::addColumn<QString>("logged");

    const int f76 = int(ChipModel::Kind::F76);
    const int l47 = int(ChipModel::Kind::L47);
    QTest::newRow("STM32F76x, address 1 past a word")
        << f76 << QByteArray("0800000109 03deadbeef21")
        << "NACK WRITE: 4 bytes at 0x08000001 not in whole 4-byte units";
    QTest::newRow("STM32F76x, 3 bytes")
        << f76 << QByteArray("0800000008 02deadbecf")
        << "NACK WRITE: 3 bytes at 0x08000000 not in whole 4-byte units";
    QTest::newRow("STM32L47x, one word of a double word")
        << l47 << QByteArray("0800000008 03deadbeef21")
        << "NACK WRITE: 4 bytes at 0x08000000 not in whole 8-byte units";
    QTest::newRow("STM32L47x, address 4 past a double word")
        << l47 << QByteArray("080000040c 07deadbeefdeadbeef07")
        << "NACK WRITE: 8 bytes at 0x08000004 not in whole 8-byte units";
}

void TestBootloaderSim::refusesUnalignedWrites()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, write);
    QFETCH(QString, logged);

    // A raw client against the simulator keeping real time, as a real chip.
    BootloaderSim::Options options;
    options.kind = ChipModel::Kind(kind);
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    RawClient client(sim.portPath());
    QVERIFY(client.send("7f 31ce"));
    QCOMPARE(client.receive(2), QByteArray("7979"));
    QVERIFY(client.send(write));
    QCOMPARE(client.receive(2), QByteArray("791f"));
    QCOMPARE(sim.commandLog(), (QStringList { "SYNC", logged }));
    QVERIFY(sim.chip().flash() == QByteArray(sim.chip().flashSize(), char(0xFF)));
}

void TestBootloaderSim::followsTheResetAndBootLines()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.resetPin = 30;
    options.bootPin = 31;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    for (const char* file : { "/export", "/unexport", "/gpio30/direction", "/gpio30/value",
                              "/gpio31/direction", "/gpio31/value" })
        QVERIFY2(QFileInfo::exists(gpio + QLatin1String(file)), file);
    QCOMPARE(sim.commandLog(), QStringList { "POWER RESET application" });

    RawClient client(sim.portPath());
    // The application runs: nobody answers the sync byte.
    QVERIFY(client.send("7f"));
    QCOMPARE(client.receive(1, SilenceMs), QByteArray());

    QVERIFY(writeGpio(gpio + QStringLiteral("/export"), "31"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio31/direction"), "out"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio30/direction"), "out"));
    auto pulse = [this](const QByteArray& boot) {
        QVERIFY(writeGpio(gpio + QStringLiteral("/gpio31/value"), boot));
        QThread::msleep(5);
        QVERIFY(writeGpio(gpio + QStringLiteral("/gpio30/value"), "1"));
        QThread::msleep(5);
        QVERIFY(writeGpio(gpio + QStringLiteral("/gpio30/value"), "0"));
    };

    pulse("1");
    QTRY_COMPARE(sim.commandLog().size(), 2);
    QCOMPARE(sim.commandLog().last(), QStringLiteral("PIN RESET bootloader"));
    QVERIFY(client.send("7f"));
    QCOMPARE(client.receive(1), QByteArray("79"));

    pulse("0");
    QTRY_COMPARE(sim.commandLog().size(), 4);
    QCOMPARE(sim.commandLog().last(), QStringLiteral("PIN RESET application"));
    QVERIFY(client.send("7f"));
    QCOMPARE(client.receive(1, SilenceMs), QByteArray());
    // Exactly one reset per pulse.
    QCOMPARE(sim.commandLog(),
             (QStringList { "POWER RESET application", "PIN RESET bootloader", "SYNC",
                            "PIN RESET application" }));
}

void TestBootloaderSim::linesThatAreNotOutputsAreNotFollowed()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.resetPin = 40;
    options.bootPin = 41;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio41/value"), "1"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio40/value"), "1"));
    QThread::msleep(5);
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio40/value"), "0"));
    RawClient client(sim.portPath());
    QVERIFY(client.send("7f"));
    QCOMPARE(client.receive(1, SilenceMs), QByteArray());
    QCOMPARE(sim.commandLog(), QStringList { "POWER RESET application" });
}

void TestBootloaderSim::answersOnlyAfterItsStartUp()
{
    BootloaderSim::Options options;
    options.kind = ChipModel::Kind::L47;
    options.resetPin = 50;
    options.bootPin = 51;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    QElapsedTimer clock;
    clock.start();
    qint64 resetNs = -1;
    connect(&sim, &BootloaderSim::logged, this, [&](const QString& line) {
        if (line == QLatin1String("PIN RESET bootloader"))
            resetNs = clock.nsecsElapsed();
    });
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio51/direction"), "out"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio50/direction"), "out"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio51/value"), "1"));
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio50/value"), "1"));
    QThread::msleep(5);
    QVERIFY(writeGpio(gpio + QStringLiteral("/gpio50/value"), "0"));
    QTRY_VERIFY(resetNs >= 0);

    // 0x7F again and again, as a host that does not wait: the first answer
    // comes no sooner than the start-up time after the reset.
    RawClient client(sim.portPath());
    QByteArray first;
    while (first.isEmpty() && clock.elapsed() < 10000) {
        QVERIFY(client.send("7f"));
        first = client.receive(1, 5);
    }
    const qint64 answeredNs = clock.nsecsElapsed();
    QCOMPARE(first, QByteArray("79"));
    QVERIFY2(
        answeredNs - resetNs >= sim.chip().startupNs(),
        qPrintable(
            QStringLiteral("answered %1 us after the reset").arg((answeredNs - resetNs) / 1000)));
}

void TestBootloaderSim::dumpIsTheFlash()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = ChipModel::Kind::L47;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    sim.chip().loadFlash(0x08000010, "flash contents");
    const QString dump = root + QStringLiteral("/dump.bin");
    QVERIFY(sim.writeDump(dump));
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 1024 * 1024);
    QVERIFY(bytes == sim.chip().flash());
    QCOMPARE(bytes.mid(0x10, 14), QByteArray("flash contents"));
}

void TestBootloaderSim::programWritesLogAndDumpOnExit()
{
    const QString log = root + QStringLiteral("/program.log");
    const QString dump = root + QStringLiteral("/program.bin");
    QProcess program;
    program.start(QStringLiteral(BOOTLOADER_SIM_PATH),
                  { "--device", "f76", "--port", "/dev/ttyPROGRAM", "--fault", "early-zeros=1",
                    "--log", log, "--dump", dump, "--no-timing" });
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForReadyRead(10000));
    const QString port = root + QStringLiteral("/dev/ttyPROGRAM");
    QCOMPARE(program.readLine().trimmed(), (QStringLiteral("ready ") + port).toUtf8());

    RawClient client(port);
    QVERIFY(client.send("7f 31ce 0800000008 03deadbeef21"));
    QCOMPARE(client.receive(4), QByteArray("00797979"));
    QCOMPARE(client.receive(1), QByteArray("79"));

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QCOMPARE(logFile.readAll(), QByteArray("SYNC\nWRITE 0x08000000 4\n"));
    QFile dumpFile(dump);
    QVERIFY(dumpFile.open(QIODevice::ReadOnly));
    const QByteArray flash = dumpFile.readAll();
    QCOMPARE(flash.size(), 2048 * 1024);
    QCOMPARE(flash.left(5).toHex(), QByteArray("deadbeefff"));
    QVERIFY(!QFileInfo::exists(port));
}

ORVANE_TEST_MAIN(TestBootloaderSim)
#include "tst_bootloadersim.moc"
