#include "crcstd32.h"
#include "framelayer.h"
#include "logcapture.h"
#include "mcucodec.h"
#include "mcuechoservice.h"
#include "mcusimulator.h"
#include "rawclient.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(McuSimulator::Injection)

// The simulated firmware seen from the library's side of the tty.
class TestMcuSimulator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void linksTheTtyAndRemovesTheLinkAtTheEnd();
    void refusesTheRealRoot_data();
    void refusesTheRealRoot();
    void acknowledgesClassOneAtOnceAndHandsItToTheService();
    void retransmissionIsAcknowledgedAgainButCountedOnce();
    void answersRequestsWithTheirPacketNumber_data();
    void answersRequestsWithTheirPacketNumber();
    void ownMessagesAreRetransmittedThenGivenUp();
    void acknowledgementReleasesTheNextMessage();
    void silentPeerWritesNothing();
    void dropsAndDelaysAcknowledgements();
    void lateStartIgnoresEarlyFrames();
    void injections_data();
    void injections();
    void frameLogIsTimestampedInOrder();
    void program();

private:
    std::unique_ptr<McuSimulator> mcu;
    std::unique_ptr<RawClient> client;
    void startClient();
};

void TestMcuSimulator::init()
{
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
}

void TestMcuSimulator::cleanup()
{
    client.reset();
    mcu.reset();
}

void TestMcuSimulator::startClient()
{
    QVERIFY2(mcu->start(), qPrintable(mcu->errorString()));
    client = std::make_unique<RawClient>(mcu->ttyLinkPath());
    QVERIFY(client->isOpen());
}

void TestMcuSimulator::linksTheTtyAndRemovesTheLinkAtTheEnd()
{
    QVERIFY(mcu->start());
    const QString link = TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0");
    QCOMPARE(mcu->ttyLinkPath(), link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), mcu->slaveName());
    QVERIFY(mcu->slaveName().startsWith(QStringLiteral("/dev/pts/")));
    mcu.reset();
    QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
}

void TestMcuSimulator::refusesTheRealRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::newRow("/") << "/";
    QTest::newRow("/ spelled otherwise") << "//.";
    QTest::newRow("empty") << "";
}

void TestMcuSimulator::refusesTheRealRoot()
{
    QFETCH(QString, root);
    McuSimulator refused(root);
    QVERIFY(!refused.start());
    QVERIFY(refused.errorString().contains(QStringLiteral("refusing")));
}

void TestMcuSimulator::acknowledgesClassOneAtOnceAndHandsItToTheService()
{
    auto* service = new McuEchoService(0, mcu.get());
    startClient();
    client->writeMessage(QByteArray::fromHex("400000")); // RESET, packet 0
    const QByteArray ack = client->readFrame(5000);
    QByteArray expected = QByteArray::fromHex("c000");
    CrcStd32::add(expected);
    QCOMPARE(ack.toHex(' '), FrameLayer().add(expected).toHex(' '));
    QCOMPARE(RawClient::message(ack), QByteArray::fromHex("c000"));
    QCOMPARE(service->messages().size(), 1);
    QCOMPARE(service->messages().first().payload, QByteArray(1, '\0'));
    QCOMPARE(int(service->messages().first().messageClass), 1);
}

// The library sends a message again when its acknowledgement came late: the
// firmware acknowledges it again but counts it once.
void TestMcuSimulator::retransmissionIsAcknowledgedAgainButCountedOnce()
{
    auto* service = new McuEchoService(3, mcu.get());
    startClient();
    const QByteArray buzz = QByteArray::fromHex("4503") + QByteArray("buzz"); // class 1, packet 5
    client->writeMessage(buzz);
    QCOMPARE(RawClient::message(client->readFrame(5000)), QByteArray::fromHex("c503"));
    client->writeMessage(buzz);
    QCOMPARE(RawClient::message(client->readFrame(5000)), QByteArray::fromHex("c503"));
    // The next message, the same payload under the next packet number.
    client->writeMessage(QByteArray::fromHex("4603") + QByteArray("buzz"));
    QCOMPARE(RawClient::message(client->readFrame(5000)), QByteArray::fromHex("c603"));

    QCOMPARE(service->messages().size(), 2);
    QCOMPARE(service->messages().at(1).packetNumber, quint8(6));
    const QVector<McuFrameRecord> received = mcu->received();
    QCOMPARE(received.size(), 3);
    QVERIFY2(received.at(1).note.startsWith(QStringLiteral("retransmission of packet 5")),
             qPrintable(received.at(1).note));
}

void TestMcuSimulator::answersRequestsWithTheirPacketNumber_data()
{
    QTest::addColumn<bool>("withService");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("echo service") << true << QByteArray("RCSR");
    QTest::newRow("no service: empty answer") << false << QByteArray();
}

void TestMcuSimulator::answersRequestsWithTheirPacketNumber()
{
    QFETCH(bool, withService);
    QFETCH(QByteArray, answer);
    if (withService)
        new McuEchoService(2, mcu.get());
    startClient();
    client->writeMessage(QByteArray::fromHex("a902") + QByteArray("RCSR")); // class 2, packet 41
    const QByteArray reply = RawClient::message(client->readFrame(5000));
    QCOMPARE(reply.toHex(' '), (QByteArray::fromHex("e902") + answer).toHex(' '));
}

void TestMcuSimulator::ownMessagesAreRetransmittedThenGivenUp()
{
    startClient();
    QSignalSpy failed(mcu.get(), &McuSimulator::linkFailed);
    mcu->send(1, QByteArray("image"));
    mcu->send(1, QByteArray("queued"));
    QVector<qint64> times;
    QByteArray first;
    QElapsedTimer clock;
    clock.start();
    for (QByteArray frame; !(frame = client->readFrame(600)).isEmpty();) {
        times.append(clock.elapsed());
        if (first.isEmpty())
            first = frame;
        QCOMPARE(frame, first);
    }
    QCOMPARE(times.size(), 3);
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        QVERIFY2(gap >= 30 && gap <= 250, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }
    QCOMPARE(RawClient::message(first), QByteArray::fromHex("4001") + QByteArray("image"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(mcu->pendingCount(), 0);
}

void TestMcuSimulator::acknowledgementReleasesTheNextMessage()
{
    startClient();
    QSignalSpy acknowledged(mcu.get(), &McuSimulator::acknowledged);
    QCOMPARE(int(mcu->send(3, QByteArray("a"))), 0);
    QCOMPARE(int(mcu->send(3, QByteArray("b"))), 1);
    QCOMPARE(RawClient::message(client->readFrame(5000)), QByteArray::fromHex("4003") + "a");
    client->writeMessage(QByteArray::fromHex("c003"));
    QByteArray next;
    do // skip retransmissions of "a" that a slow machine let through
        next = RawClient::message(client->readFrame(5000));
    while (next == QByteArray::fromHex("4003") + "a");
    QCOMPARE(next, QByteArray::fromHex("4103") + "b");
    QCOMPARE(acknowledged.count(), 1);
    QCOMPARE(acknowledged.first().at(1).toInt(), 0);
}

void TestMcuSimulator::silentPeerWritesNothing()
{
    McuFaults faults;
    faults.silent = true;
    mcu->setFaults(faults);
    startClient();
    client->writeMessage(QByteArray::fromHex("4001aa"));
    QCOMPARE(client->readFrame(300), QByteArray());
    QCOMPARE(mcu->received().size(), 1);
    QCOMPARE(mcu->received().first().note, QStringLiteral("ignored: silent"));
    QCOMPARE(mcu->sent().size(), 0);
}

void TestMcuSimulator::dropsAndDelaysAcknowledgements()
{
    McuFaults faults;
    faults.dropAcks = 1;
    faults.ackDelayMs = 100;
    mcu->setFaults(faults);
    startClient();
    client->writeMessage(QByteArray::fromHex("4001aa")); // its acknowledgement is dropped
    QCOMPARE(client->readFrame(300), QByteArray());
    QCOMPARE(mcu->faults().dropAcks, 0);

    QElapsedTimer clock;
    clock.start();
    client->writeMessage(QByteArray::fromHex("4101bb"));
    const QByteArray ack = client->readFrame(5000);
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(RawClient::message(ack), QByteArray::fromHex("c101"));
}

void TestMcuSimulator::lateStartIgnoresEarlyFrames()
{
    McuFaults faults;
    faults.startDelayMs = 400;
    mcu->setFaults(faults);
    auto* service = new McuEchoService(1, mcu.get());
    QSignalSpy running(mcu.get(), &McuSimulator::running);
    startClient();
    QVERIFY(!mcu->isRunning());
    client->writeMessage(QByteArray::fromHex("4001aa"));
    QCOMPARE(client->readFrame(100), QByteArray());
    QTRY_COMPARE(running.count(), 1);
    QVERIFY(mcu->isRunning());
    client->writeMessage(QByteArray::fromHex("4101bb"));
    QCOMPARE(RawClient::message(client->readFrame(5000)), QByteArray::fromHex("c101"));
    QCOMPARE(service->messages().size(), 1);
    QCOMPARE(mcu->received().first().note, QStringLiteral("ignored: not started yet"));
}

void TestMcuSimulator::injections_data()
{
    QTest::addColumn<McuSimulator::Injection>("injection");
    QTest::addColumn<QString>("name");
    QTest::newRow("good") << McuSimulator::Injection::GoodFrame << "good";
    QTest::newRow("bad CRC") << McuSimulator::Injection::BadCrc << "bad-crc";
    QTest::newRow("class 0") << McuSimulator::Injection::Class0 << "class0";
    QTest::newRow("unknown service")
        << McuSimulator::Injection::UnknownService << "unknown-service";
    QTest::newRow("short") << McuSimulator::Injection::ShortMessage << "short";
    QTest::newRow("empty") << McuSimulator::Injection::EmptyMessage << "empty";
    QTest::newRow("noise") << McuSimulator::Injection::NoiseBeforeStart << "noise";
    QTest::newRow("overlong") << McuSimulator::Injection::OverlongLine << "overlong";
    QTest::newRow("two frames") << McuSimulator::Injection::TwoFramesInOneWrite << "two-frames";
}

void TestMcuSimulator::injections()
{
    QFETCH(McuSimulator::Injection, injection);
    QFETCH(QString, name);
    McuSimulator::Injection parsed;
    QVERIFY(McuSimulator::injectionFromName(name, &parsed));
    QCOMPARE(parsed, injection);
    QCOMPARE(McuSimulator::injectionName(injection), name);

    startClient();
    const QByteArray wire = mcu->inject(injection, 1, QByteArray("p"));
    QByteArray read;
    while (read.size() < wire.size()) {
        const QByteArray frame = client->readFrame(5000);
        QVERIFY(!frame.isEmpty());
        read += frame;
    }
    QCOMPARE(read, wire);

    const QByteArray firstLine = wire.left(wire.indexOf('\n') + 1);
    const QByteArray message = RawClient::message(firstLine);
    switch (injection) {
    case McuSimulator::Injection::GoodFrame:
        QCOMPARE(message, QByteArray::fromHex("4001") + "p");
        break;
    case McuSimulator::Injection::BadCrc:
    case McuSimulator::Injection::NoiseBeforeStart:
        QVERIFY(message.isEmpty()); // fails the library's check
        if (injection == McuSimulator::Injection::NoiseBeforeStart)
            QVERIFY(wire.startsWith(QByteArray::fromHex("112233")));
        break;
    case McuSimulator::Injection::Class0:
        QCOMPARE(message, QByteArray::fromHex("0001") + "p");
        break;
    case McuSimulator::Injection::UnknownService:
        QCOMPARE(message, QByteArray::fromHex("4006") + "p");
        break;
    case McuSimulator::Injection::ShortMessage:
        QCOMPARE(message, QByteArray::fromHex("40"));
        break;
    case McuSimulator::Injection::EmptyMessage:
        QCOMPARE(wire, QByteArray::fromHex("82ffffffff0a"));
        break;
    case McuSimulator::Injection::OverlongLine:
        QVERIFY(wire.size() > 512);
        QCOMPARE(wire.count('\n'), 1);
        QCOMPARE(message.size(), 2 + McuSimulator::OverlongPayloadBytes);
        break;
    case McuSimulator::Injection::TwoFramesInOneWrite:
        QCOMPARE(wire.count('\n'), 2);
        QCOMPARE(message, QByteArray::fromHex("4001") + "p");
        QCOMPARE(RawClient::message(wire.mid(firstLine.size())),
                 QByteArray::fromHex("4101") + "pp");
        QCOMPARE(mcu->sent().size(), 2);
        break;
    }
    QVERIFY(mcu->sent().first().note.contains(QStringLiteral("injected: ") + name));
}

void TestMcuSimulator::frameLogIsTimestampedInOrder()
{
    startClient();
    client->writeMessage(QByteArray::fromHex("4001aa"));
    QVERIFY(!client->readFrame(5000).isEmpty());
    QTest::qWait(20);
    client->writeMessage(QByteArray::fromHex("4101bb"));
    QVERIFY(!client->readFrame(5000).isEmpty());
    const QVector<McuFrameRecord> log = mcu->frameLog();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(0).direction, McuFrameRecord::Received);
    QCOMPARE(log.at(1).direction, McuFrameRecord::Sent);
    QVERIFY(log.at(1).isAck());
    for (int i = 1; i < log.size(); ++i)
        QVERIFY(log.at(i).timeUs >= log.at(i - 1).timeUs);
    QVERIFY(log.at(2).timeUs - log.at(1).timeUs >= 15000);
    QVERIFY(log.at(0).toString().contains(QStringLiteral("rx 82 40 01 aa")));
    QVERIFY(log.at(0).toString().contains(QStringLiteral("class 1 packet 0 service 1")));
    mcu->clearFrameLog();
    QVERIFY(mcu->frameLog().isEmpty());
}

// The command line: scripted faults and a frame log on standard output.
void TestMcuSimulator::program()
{
    mcu.reset();
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(TestEnv::binaryDir() + QStringLiteral("/sim/mcu/mcusim"),
                  { QStringLiteral("--echo"), QStringLiteral("2"), QStringLiteral("--at"),
                    QStringLiteral("400:two-frames:1:aa"), QStringLiteral("--exit-after"),
                    QStringLiteral("20000") });
    QVERIFY(program.waitForStarted());
    const QString link = TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0");
    QTRY_VERIFY(QFileInfo(link).isSymLink());
    RawClient peer(link);
    QVERIFY(peer.isOpen());
    QCOMPARE(RawClient::message(peer.readFrame(5000)), QByteArray::fromHex("4001aa"));
    QCOMPARE(RawClient::message(peer.readFrame(5000)), QByteArray::fromHex("4101aaaa"));
    peer.writeMessage(QByteArray::fromHex("8702") + "HWID"); // a request to the echo service
    QCOMPARE(RawClient::message(peer.readFrame(5000)), QByteArray::fromHex("c702") + "HWID");

    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("mcusim: ") + link), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("injected: two-frames")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("rx 82 87 02")), qPrintable(output));
    QVERIFY(!QFileInfo(link).isSymLink());
}

ORVANE_TEST_MAIN(TestMcuSimulator)
#include "tst_mcusimulator.moc"
