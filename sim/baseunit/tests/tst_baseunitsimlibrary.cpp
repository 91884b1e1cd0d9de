#include "rawglinkclient.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

// The program baseunit-sim-library (the simulator's library mode: the link
// library's accepting TCP transport and base-side connection) from the
// outside, read and written with the simulator's own codec.
class TestBaseUnitSimLibrary : public QObject
{
    Q_OBJECT
private slots:
    void refusesAddressesOutsideLoopback_data();
    void refusesAddressesOutsideLoopback();
    void answersInitAndExchangesMessages();
};

namespace {
const QHostAddress TestAddress(QStringLiteral("127.0.0.34"));
constexpr quint16 TestPort = 1147;
constexpr quint16 RemoteId = 0x1234;

// The next frame that is not a heartbeat of the server's (those are
// acknowledged on the way).
bool nextFrame(RawGLinkClient& client, BaseUnitFrameReader::Frame* frame)
{
    while (client.next(frame)) {
        if (frame->header.msgType == BaseUnitCodec::TypeMsg
            && frame->header.msgId == BaseUnitCodec::Heartbeat) {
            client.write(BaseUnitCodec::ack(frame->header.msgId, frame->header.stream));
            continue;
        }
        return true;
    }
    return false;
}
} // namespace

void TestBaseUnitSimLibrary::refusesAddressesOutsideLoopback_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("base unit's real address") << "192.168.32.1";
    QTest::newRow("any address") << "0.0.0.0";
}

void TestBaseUnitSimLibrary::refusesAddressesOutsideLoopback()
{
    QFETCH(QString, address);
    QProcess process;
    process.start(QStringLiteral(BASEUNIT_SIM_LIBRARY_PROGRAM),
                  { QStringLiteral("--address"), address, QStringLiteral("--exit-after"),
                    QStringLiteral("100") });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("only 127.0.0.0/8 is served"));
}

void TestBaseUnitSimLibrary::answersInitAndExchangesMessages()
{
    QProcess process;
    process.setProgram(QStringLiteral(BASEUNIT_SIM_LIBRARY_PROGRAM));
    process.setArguments({ QStringLiteral("--address"), TestAddress.toString(),
                           QStringLiteral("--port"), QString::number(TestPort),
                           QStringLiteral("--send"), QStringLiteral("0:3:0a0b"),
                           QStringLiteral("--send"), QStringLiteral("0:8:01") });
    process.start();
    QVERIFY(process.waitForStarted());
    QVERIFY(RawGLinkClient::waitFor([&] { return process.peek(4096).contains("listening on"); }));

    RawGLinkClient client;
    QVERIFY(client.connectTo(TestAddress, TestPort));
    BaseUnitInit init;
    init.remoteId = RemoteId;
    init.digest = QByteArray(16, '\0');
    client.send(BaseUnitCodec::Init, BaseUnitCodec::encodeInit(init));

    // INIT is acknowledged, then answered with INITACK 0.
    BaseUnitFrameReader::Frame frame;
    QVERIFY(nextFrame(client, &frame));
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeAck));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::Init));
    QVERIFY(nextFrame(client, &frame));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::InitAck));
    quint16 code = 0xFFFF;
    QByteArray text;
    QVERIFY(BaseUnitCodec::decodeInitAck(frame.body, &code, &text));
    QCOMPARE(code, quint16(0));

    // One message at a time: the command and the status come one per
    // acknowledgement, the command first.
    QList<quint8> ids;
    for (int i = 0; i < 3; ++i) {
        client.write(BaseUnitCodec::ack(frame.header.msgId, frame.header.stream));
        if (i == 2)
            break;
        QVERIFY(nextFrame(client, &frame));
        QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeMsg));
        ids.append(frame.header.msgId);
        QCOMPARE(frame.body, QByteArray(i == 0 ? "\x0a\x0b" : "\x01"));
        QCOMPARE(frame.header.stream, BaseUnitCodec::streamFor(frame.header.msgId));
    }
    QCOMPARE(ids, (QList<quint8> { BaseUnitCodec::Cmd, BaseUnitCodec::BaseStatus }));

    // The remote's machine stop is acknowledged and reported.
    client.send(BaseUnitCodec::MachineStop);
    QVERIFY(nextFrame(client, &frame));
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeAck));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::MachineStop));
    QVERIFY(RawGLinkClient::waitFor(
        [&] { return process.peek(65536).contains("acknowledged 10000003"); }));

    client.socket.disconnectFromHost();
    QVERIFY(RawGLinkClient::waitFor(
        [&] { return process.peek(65536).contains("remote 4660 closed"); }));
    process.terminate();
    QVERIFY(process.waitForFinished());
    const QString log = QString::fromLatin1(process.readAllStandardOutput());
    QVERIFY2(log.contains(QStringLiteral("INIT from remote 4660")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("remote 4660 msgId 1 body 0000341200000000")));
    QVERIFY(log.contains(QStringLiteral("remote 4660 msgId 7 body \n")));
    QVERIFY(log.contains(QStringLiteral("remote 4660 acknowledged 10000001")));
    QVERIFY(log.contains(QStringLiteral("remote 4660 acknowledged 10000002")));
}

ORVANE_TEST_MAIN(TestBaseUnitSimLibrary)
#include "tst_baseunitsimlibrary.moc"
