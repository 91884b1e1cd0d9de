#include "internallink.h"
#include "logcapture.h"
#include "mcucodec.h"
#include "mcusimulator.h"
#include "metatypes.h"
#include "serialport.h"
#include "serialportreadthreadworker.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Generous bound for anything that crosses threads.
constexpr unsigned long ThreadEndWaitMs = 10000;

// Processor time (user + system) the whole process has used, in seconds.
double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray joined(const QSignalSpy& spy)
{
    QByteArray all;
    for (const QList<QVariant>& call : spy)
        all += call.at(0).toByteArray();
    return all;
}

// Starts a read worker on `handle` in a thread of its own, as the serial
// port does. Worker and thread live until the process ends unless the loop
// returns.
SerialPortReadThreadWorker* startWorker(int handle, QThread** threadOut = nullptr)
{
    auto* worker = new SerialPortReadThreadWorker();
    auto* thread = new QThread();
    thread->start();
    worker->moveToThread(thread);
    QMetaObject::invokeMethod(worker, "readLoop", Qt::QueuedConnection, Q_ARG(int, handle));
    if (threadOut)
        *threadOut = thread;
    return worker;
}

// Collects a worker's chunks in the test's thread (the worker emits in its own).
class ChunkCollector : public QObject
{
public:
    explicit ChunkCollector(SerialPortReadThreadWorker* worker)
    {
        connect(
            worker, &SerialPortReadThreadWorker::readyRead, this,
            [this](const QByteArray& chunk) { chunks.append(chunk); }, Qt::QueuedConnection);
    }
    QByteArrayList chunks;
};

} // namespace

// The tty under the link: termios set-up, the kernel's line splitting at the
// frame end byte, the read thread, and what happens when the tty is missing
// or misbehaves. Runs against the microcontroller simulator's pseudo-terminal.
class TestSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startLogsAndConfiguresTheLine();
    void twoFramesInOneWriteArriveAsTwoChunks();
    void longLinesArriveInPiecesOf512_data();
    void longLinesArriveInPiecesOf512();
    void everyByteValuePassesUnchangedBothWays();
    void noiseBeforeAFrameStaysInThatFramesChunk();
    void missingTtyMeansNoReading();
    void notATtyKeepsTheDescriptorForWriting();
    void internalLinkRelaysBothWays();

    void negativeHandleIsNoHandle();
    void ttyOnDescriptorZeroIsRead();
    void emptyReadsPauseAndAreLoggedOnce();
    void readErrorsPauseAndAreLoggedOnce();
    void readingResumesAfterEmptyReads();
    void stopEndsTheReadLoop_data();
    void stopEndsTheReadLoop();

private:
    std::unique_ptr<McuSimulator> startSimulator();
    std::unique_ptr<McuSimulator> mcu;
};

void TestSerialPort::initTestCase()
{
    registerOrvaneMetaTypes();
    QDir(TestEnv::deviceRoot()).mkpath(QStringLiteral("dev"));
}

void TestSerialPort::init()
{
    mcu = startSimulator();
}

void TestSerialPort::cleanup()
{
    mcu.reset();
}

std::unique_ptr<McuSimulator> TestSerialPort::startSimulator()
{
    auto simulator = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    if (!simulator->start())
        qFatal("cannot start the simulator: %s", qPrintable(simulator->errorString()));
    return simulator;
}

void TestSerialPort::startLogsAndConfiguresTheLine()
{
    LogCapture log;
    SerialPort port;
    QVERIFY(port.setPort("ttymxc0"));
    port.start();
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Start connection")));
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Successfully connected to:")));
    QVERIFY(log.contains(QStringLiteral("/dev/ttymxc0")));
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Config success")));
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Start reading data")));
    QVERIFY(port.getFileHandle() >= 0);

    termios line {};
    QCOMPARE(::tcgetattr(port.getFileHandle(), &line), 0);
    QCOMPARE(line.c_iflag, tcflag_t(0));
    QCOMPARE(line.c_oflag, tcflag_t(0));
    QCOMPARE(line.c_cflag & (CSIZE | CSTOPB | PARENB | CREAD | CLOCAL | CRTSCTS),
             tcflag_t(CS8 | CREAD | CLOCAL));
    QCOMPARE(line.c_lflag, tcflag_t(ICANON));
    for (size_t i = 0; i < sizeof line.c_cc; ++i)
        QVERIFY2(line.c_cc[i] == 0, qPrintable(QStringLiteral("control character %1").arg(i)));
    QCOMPARE(::cfgetispeed(&line), speed_t(B230400));
    QCOMPARE(::cfgetospeed(&line), speed_t(B230400));
    QCOMPARE(port.getBaudRate(), int(B230400));
    QCOMPARE(port.getEndOfLineByte(), 0x83);
}

void TestSerialPort::twoFramesInOneWriteArriveAsTwoChunks()
{
    SerialPort port;
    port.setPort("ttymxc0");
    port.start();
    QSignalSpy chunks(&port, &SerialPort::readyRead);
    const QByteArray first = McuCodec::frame(QByteArray::fromHex("4101aa"));
    const QByteArray second = McuCodec::frame(QByteArray::fromHex("4201bbcc"));
    mcu->writeRaw(first + second);
    QTRY_COMPARE(chunks.count(), 2);
    QCOMPARE(chunks.at(0).at(0).toByteArray().toHex(' '), first.toHex(' '));
    QCOMPARE(chunks.at(1).at(0).toByteArray().toHex(' '), second.toHex(' '));
}

void TestSerialPort::longLinesArriveInPiecesOf512_data()
{
    QTest::addColumn<int>("lineBytes"); // on the wire, end byte included
    QTest::addColumn<int>("chunkCount");
    QTest::newRow("511") << 511 << 1;
    QTest::newRow("512 fits one read") << 512 << 1;
    QTest::newRow("513 needs two") << 513 << 2;
    QTest::newRow("1400 needs three") << 1400 << 3;
}

void TestSerialPort::longLinesArriveInPiecesOf512()
{
    QFETCH(int, lineBytes);
    QFETCH(int, chunkCount);
    SerialPort port;
    port.setPort("ttymxc0");
    port.start();
    QSignalSpy chunks(&port, &SerialPort::readyRead);
    QByteArray line(lineBytes - 1, '\x55');
    line.append('\n');
    mcu->writeRaw(line);
    QTRY_COMPARE(joined(chunks).size(), lineBytes);
    QCOMPARE(chunks.count(), chunkCount);
    for (const QList<QVariant>& call : chunks)
        QVERIFY(call.at(0).toByteArray().size() <= SerialPortReadThreadWorker::ReadChunkBytes);
    QCOMPARE(joined(chunks), line);
}

void TestSerialPort::everyByteValuePassesUnchangedBothWays()
{
    SerialPort port;
    port.setPort("ttymxc0");
    port.start();
    QSignalSpy chunks(&port, &SerialPort::readyRead);

    // To the library: every value but the line end, then the line end.
    QByteArray inward;
    for (int value = 0; value < 256; ++value) {
        if (value != 0x0A)
            inward.append(char(value));
    }
    inward.append('\n');
    mcu->writeRaw(inward);
    QTRY_COMPARE(chunks.count(), 1);
    QCOMPARE(chunks.at(0).at(0).toByteArray().toHex(' '), inward.toHex(' '));

    // From the library: every value, 0x0A included, arrives untranslated.
    QByteArray outward;
    for (int value = 0; value < 256; ++value)
        outward.append(char(value));
    outward.append('\n');
    mcu->clearFrameLog();
    port.sendData(outward.constData(), quint32(outward.size()));
    QVERIFY(mcu->waitForReceived(
        [](const McuFrameRecord& record) {
            return record.wire.size() > 1 && quint8(record.wire.at(0)) == 0x0B;
        },
        5000));
    QByteArray seen;
    for (const McuFrameRecord& record : mcu->received())
        seen += record.wire;
    QCOMPARE(seen.toHex(' '), outward.toHex(' '));
}

void TestSerialPort::noiseBeforeAFrameStaysInThatFramesChunk()
{
    SerialPort port;
    port.setPort("ttymxc0");
    port.start();
    QSignalSpy chunks(&port, &SerialPort::readyRead);
    const QByteArray noise = QByteArray::fromHex("112233");
    const QByteArray first = McuCodec::frame(QByteArray::fromHex("4101aa"));
    const QByteArray second = McuCodec::frame(QByteArray::fromHex("4201bb"));
    mcu->writeRaw(noise + first + second);
    QTRY_COMPARE(chunks.count(), 2);
    QCOMPARE(chunks.at(0).at(0).toByteArray(), noise + first);
    QCOMPARE(chunks.at(1).at(0).toByteArray(), second);
}

void TestSerialPort::missingTtyMeansNoReading()
{
    mcu.reset();
    QVERIFY(!QFileInfo::exists(TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0")));
    LogCapture log;
    SerialPort port;
    port.setPort("ttymxc0");
    port.start();
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Failed connection to:")));
    QVERIFY(!log.contains(QStringLiteral("Serial_port_c: Start reading data")));
    QCOMPARE(port.getFileHandle(), -1);
    port.sendData("x\n", 2); // goes nowhere, quietly
}

void TestSerialPort::notATtyKeepsTheDescriptorForWriting()
{
    mcu.reset();
    const QString path = TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0");
    QVERIFY(TestEnv::writeFile(path, QByteArray()));
    LogCapture log;
    {
        SerialPort port;
        port.setPort("ttymxc0");
        port.start();
        QVERIFY(log.contains(QStringLiteral("Serial_port_c: Successfully connected to:")));
        QVERIFY(log.contains(QStringLiteral("Serial_port_c: Failed on tcgetattr")));
        QVERIFY(!log.contains(QStringLiteral("Serial_port_c: Start reading data")));
        QVERIFY(port.getFileHandle() >= 0);
        port.sendData("frame\n", 6);
        ::close(port.getFileHandle());
    }
    QCOMPARE(TestEnv::readFile(path), QByteArray("frame\n"));
    QFile::remove(path);
}

void TestSerialPort::internalLinkRelaysBothWays()
{
    InternalLink link;
    QSignalSpy chunks(&link, &InternalLink::readyRead);
    const QByteArray frame = McuCodec::frame(QByteArray::fromHex("4301aabb"));
    mcu->writeRaw(frame);
    QTRY_COMPARE(chunks.count(), 1);
    QCOMPARE(chunks.at(0).at(0).toByteArray(), frame);

    const QByteArray outgoing = McuCodec::frame(QByteArray::fromHex("c301"));
    link.sendData(outgoing);
    QVERIFY(mcu->waitForReceived(
        [&](const McuFrameRecord& record) { return record.wire == outgoing; }, 5000));
}

void TestSerialPort::negativeHandleIsNoHandle()
{
    LogCapture log;
    QThread* thread = nullptr;
    SerialPortReadThreadWorker* worker = startWorker(-1, &thread);
    ChunkCollector collector(worker);
    QTRY_COMPARE(
        log.count(QStringLiteral("Serial_port_read_thread_c: Error: No serial port handle")), 1);
    // The loop returned: the thread's event loop runs again and can end.
    thread->quit();
    QVERIFY(thread->wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(collector.chunks.size(), 0);
    delete worker;
    delete thread;
}

// CI runs with standard input closed, so the tty can be opened as
// descriptor 0; it is read like any other.
void TestSerialPort::ttyOnDescriptorZeroIsRead()
{
    LogCapture log;
    SerialPort port;
    // The read thread sets up its event loop first (it takes descriptors of
    // its own); then descriptor 0 is the lowest free one for the tty.
    QTest::qWait(200);
    ::close(0);
    port.setPort("ttymxc0");
    port.start();
    QCOMPARE(port.getFileHandle(), 0);
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Start reading data")));
    QSignalSpy chunks(&port, &SerialPort::readyRead);
    const QByteArray frame = McuCodec::frame(QByteArray::fromHex("4001aa"));
    mcu->writeRaw(frame);
    QTRY_COMPARE(chunks.count(), 1);
    QCOMPARE(chunks.at(0).at(0).toByteArray(), frame);
    QVERIFY(!log.contains(QStringLiteral("No serial port handle")));
}

void TestSerialPort::emptyReadsPauseAndAreLoggedOnce()
{
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    ::close(pipeFds[1]); // every read now returns 0 at once

    LogCapture log;
    const double cpuBefore = processCpuSeconds();
    startWorker(pipeFds[0]);
    QTest::qWait(1000);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    QCOMPARE(log.count(QStringLiteral("Serial_port_read_thread_c: Info: No data waiting")), 1);
    QVERIFY2(cpuUsed < 0.5,
             qPrintable(QStringLiteral("%1 s of processor time in 1 s").arg(cpuUsed)));
}

void TestSerialPort::readErrorsPauseAndAreLoggedOnce()
{
    // Reading a directory fails every time (EISDIR), like a tty that is gone.
    const int directory = ::open(qPrintable(TestEnv::deviceRoot()), O_RDONLY | O_DIRECTORY);
    QVERIFY(directory >= 0);

    LogCapture log;
    const double cpuBefore = processCpuSeconds();
    startWorker(directory);
    QTest::qWait(1000);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    QCOMPARE(log.count(QStringLiteral("Serial_port_read_thread_c: Error: No bytes")), 1);
    QVERIFY2(cpuUsed < 0.5,
             qPrintable(QStringLiteral("%1 s of processor time in 1 s").arg(cpuUsed)));
}

void TestSerialPort::readingResumesAfterEmptyReads()
{
    // A FIFO whose writer has gone reads as empty (the loop waits for a FIFO
    // that never had one); once a writer comes again, data flows.
    const QByteArray fifo = QFile::encodeName(QDir::tempPath() + QStringLiteral("/serial.fifo"));
    ::unlink(fifo.constData());
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    const int firstWriter = ::open(fifo.constData(), O_WRONLY);
    QVERIFY(firstWriter >= 0);
    ::close(firstWriter);

    LogCapture log;
    ChunkCollector collector(startWorker(reader));
    QTRY_COMPARE(log.count(QStringLiteral("Serial_port_read_thread_c: Info: No data waiting")), 1);
    QTest::qWait(300); // several more empty reads, none logged

    const int writer = ::open(fifo.constData(), O_WRONLY);
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, "back\n", 5), ssize_t(5));
    QTRY_COMPARE(collector.chunks.size(), 1);
    QCOMPARE(collector.chunks.at(0), QByteArray("back\n"));
    QCOMPARE(log.count(QStringLiteral("Serial_port_read_thread_c: Info: No data waiting")), 1);
    QVERIFY(log.contains(QStringLiteral("Serial_port_read_thread_c: reading again after")));
}

void TestSerialPort::stopEndsTheReadLoop_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("loop waiting on an idle line") << false;
    QTest::newRow("stop before the loop starts") << true;
}

void TestSerialPort::stopEndsTheReadLoop()
{
    QFETCH(bool, stopFirst);
    // A pipe whose writer stays open and silent: a read would block for good.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);

    QThread* thread = nullptr;
    SerialPortReadThreadWorker* worker = nullptr;
    if (stopFirst) {
        worker = new SerialPortReadThreadWorker();
        worker->stop();
        thread = new QThread();
        thread->start();
        worker->moveToThread(thread);
        QMetaObject::invokeMethod(worker, "readLoop", Qt::QueuedConnection, Q_ARG(int, pipeFds[0]));
    } else {
        worker = startWorker(pipeFds[0], &thread);
        ChunkCollector collector(worker);
        QCOMPARE(::write(pipeFds[1], "line\n", 5), ssize_t(5));
        QTRY_COMPARE(collector.chunks.size(), 1); // the loop runs and waits again
        worker->stop();
    }
    // Back in its event loop, the thread ends on request.
    thread->quit();
    QVERIFY(thread->wait(ThreadEndWaitMs));
    delete worker;
    delete thread;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

ORVANE_TEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
