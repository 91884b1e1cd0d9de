#include "rawglinkclient.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

// The program baseunit-sim from the outside: its refusal of addresses beyond
// loopback, its scripted INITACKs, repeated messages, faults and its log.
class TestBaseUnitSimProgram : public QObject
{
    Q_OBJECT
private slots:
    void refusesAddressesOutsideLoopback_data();
    void refusesAddressesOutsideLoopback();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void scriptedRun();
    void refusingConnections();

private:
    // Starts the program and waits for its "listening" line.
    static bool start(QProcess* process, const QStringList& arguments);
};

namespace {
const QHostAddress TestAddress(QStringLiteral("127.0.0.33"));
constexpr quint16 TestPort = 1147;

QStringList withAddress(const QStringList& arguments)
{
    return QStringList { QStringLiteral("--address"), TestAddress.toString(),
                         QStringLiteral("--port"), QString::number(TestPort) }
    + arguments;
}
} // namespace

bool TestBaseUnitSimProgram::start(QProcess* process, const QStringList& arguments)
{
    process->setProgram(QStringLiteral(BASEUNIT_SIM_PROGRAM));
    process->setArguments(arguments);
    process->start();
    return process->waitForStarted() && RawGLinkClient::waitFor([process] {
               return process->state() != QProcess::Running
                   || process->peek(4096).contains("listening on");
           })
        && process->state() == QProcess::Running;
}

void TestBaseUnitSimProgram::refusesAddressesOutsideLoopback_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("base unit's real address") << "192.168.32.1";
    QTest::newRow("any address") << "0.0.0.0";
    QTest::newRow("IPv6 loopback") << "::1";
    QTest::newRow("not an address") << "base-unit";
}

void TestBaseUnitSimProgram::refusesAddressesOutsideLoopback()
{
    QFETCH(QString, address);
    QProcess process;
    process.start(QStringLiteral(BASEUNIT_SIM_PROGRAM),
                  { QStringLiteral("--address"), address, QStringLiteral("--exit-after"),
                    QStringLiteral("100") });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("only 127.0.0.0/8 is served"));
    QVERIFY(!process.readAllStandardOutput().contains("listening"));
}

void TestBaseUnitSimProgram::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port too large") << QStringList { "--port", "70000" };
    QTest::newRow("bad initack") << QStringList { "--initack", "x" };
    QTest::newRow("bad wrong-ack") << QStringList { "--wrong-ack", "size" };
    QTest::newRow("bad send") << QStringList { "--send", "100" };
    QTest::newRow("bad fault") << QStringList { "--fault", "100:explode" };
    QTest::newRow("negative ack delay") << QStringList { "--ack-delay", "-5" };
}

void TestBaseUnitSimProgram::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(BASEUNIT_SIM_PROGRAM),
                  withAddress(arguments)
                      << QStringLiteral("--exit-after") << QStringLiteral("100"));
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 2);
}

void TestBaseUnitSimProgram::scriptedRun()
{
    QProcess process;
    QVERIFY(start(&process,
                  withAddress({ QStringLiteral("--initack"), QStringLiteral("4:old app"),
                                QStringLiteral("--initack"), QStringLiteral("0"),
                                QStringLiteral("--repeat"), QStringLiteral("100:8:0102") })));
    RawGLinkClient client;
    QVERIFY(client.connectTo(TestAddress, TestPort));
    BaseUnitInit init;
    init.remoteId = 0x1234;
    init.baseId = 5;
    init.digest = QByteArray(16, '\xAB');

    // The answers to two INITs, BASE_STATUS (repeated) set aside.
    QList<quint16> codes;
    int statusFrames = 0;
    for (int round = 0; round < 2; ++round) {
        client.send(BaseUnitCodec::Init, BaseUnitCodec::encodeInit(init));
        BaseUnitFrameReader::Frame frame;
        bool acked = false;
        while (codes.size() == round && client.next(&frame)) {
            if (frame.header.msgId == BaseUnitCodec::BaseStatus) {
                ++statusFrames;
                QCOMPARE(frame.body, QByteArray("\x01\x02", 2));
                client.write(BaseUnitCodec::ack(frame.header.msgId, frame.header.stream));
            } else if (frame.header.msgType == BaseUnitCodec::TypeAck) {
                QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::Init));
                acked = true;
            } else {
                QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::InitAck));
                quint16 code = 0;
                QByteArray text;
                QVERIFY(BaseUnitCodec::decodeInitAck(frame.body, &code, &text));
                QCOMPARE(text, code == 4 ? QByteArray("old app") : QByteArray());
                codes.append(code);
            }
        }
        QVERIFY(acked);
    }
    QCOMPARE(codes, (QList<quint16> { 4, 0 }));
    BaseUnitFrameReader::Frame frame;
    while (statusFrames == 0 && client.next(&frame)) {
        if (frame.header.msgId == BaseUnitCodec::BaseStatus) {
            ++statusFrames;
            client.write(BaseUnitCodec::ack(frame.header.msgId, frame.header.stream));
        }
    }
    QVERIFY(statusFrames > 0);
    // A heartbeat's answer shows that the program has read everything before it.
    client.send(BaseUnitCodec::Heartbeat, QByteArray(4, '\0'));
    bool answered = false;
    while (!answered && client.next(&frame))
        answered = frame.header.msgType == BaseUnitCodec::TypeAck;
    QVERIFY(answered);

    process.terminate();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString log = QString::fromLatin1(process.readAllStandardOutput());
    QVERIFY2(log.contains(QStringLiteral("INIT version 0.0 remote 4660 base 5 digest abab")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("<- MSG INIT stream 1 size 22")));
    QVERIFY(log.contains(QStringLiteral("-> ACK INIT stream 1")));
    QVERIFY(log.contains(QStringLiteral("-> MSG BASE_STATUS stream 1 size 2: 01 02")));
    QVERIFY(log.contains(QStringLiteral("<- ACK BASE_STATUS")));
}

void TestBaseUnitSimProgram::refusingConnections()
{
    QProcess process;
    QVERIFY(
        start(&process, withAddress({ QStringLiteral("--fault"), QStringLiteral("0:refuse") })));
    QVERIFY(RawGLinkClient::waitFor(
        [&] { return process.peek(4096).contains("refusing connections"); }));
    RawGLinkClient client;
    QVERIFY(!client.connectTo(TestAddress, TestPort));
    QCOMPARE(client.socket.error(), QAbstractSocket::ConnectionRefusedError);
    process.terminate();
    QVERIFY(process.waitForFinished());
}

ORVANE_TEST_MAIN(TestBaseUnitSimProgram)
#include "tst_baseunitsimprogram.moc"
