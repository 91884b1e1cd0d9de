#include "curlclient.h"
#include "glinkfacadefixture.h"
#include "periodicdatahandler.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.31.0.1");
constexpr quint16 BaseId = 4660;
// Wider than 16 bits: the G-link uses the low 16.
constexpr qint64 RemoteId = 0x0005BEEF;
constexpr quint16 RemoteId16 = 0xBEEF;
const QString IdChanged
    = QStringLiteral("This shall not happen... a remote shall never be change id number.");

// Gives ru_identity four bytes of its own at the end of the process image,
// so that an id wider than 16 bits can be reported.
bool widenRemoteId(const QString& applications)
{
    const QString path = applications + QStringLiteral("/.config/remoteInternalInputTags.csv");
    QByteArray table = TestEnv::readFile(path);
    const QByteArray row("ru_identity;Remote unit id;13;2;");
    if (!table.contains(row))
        return false;
    table.replace(row, "ru_identity;Remote unit id;18;4;");
    return TestEnv::writeFile(path, table);
}

QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}
} // namespace

// The G-link controller built by the facade of a control-system application
// (fallback mode 2, disarmed) with the base unit reachable over TCP on the
// test's own loopback address: the remote id hook, traffic both ways through
// the facade (commands from the REST API too), the C-link's service traffic,
// periodic data and a machine stop.
class TestOrvaneLinkGLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstRemoteIdBuildsTheController();
    void laterRemoteIdChangeBuildsNothing();
    void commandsReachTheBaseUnitInOrder();
    void restCommandReachesTheBaseUnit_data();
    void restCommandReachesTheBaseUnit();
    void commandFromTheBaseUnitReachesTheFacade_data();
    void commandFromTheBaseUnitReachesTheFacade();
    void serviceTrafficMakesTheRoundTrip();
    void periodicDataFillsTheTagsAndGoesStale();
    void machineStopReachesTheBaseUnit();

private:
    GLinkFacadeFixture fixture;
};

void TestOrvaneLinkGLink::initTestCase()
{
    QVERIFY(
        fixture.install({ { QStringLiteral("BUID"), QString::number(BaseId) } }, widenRemoteId));
    QVERIFY(fixture.start(Address, true, RemoteId));
    fixture.construct();
}

void TestOrvaneLinkGLink::init()
{
    // Every test starts with the TCP link up.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.openTcpSession(), GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
}

void TestOrvaneLinkGLink::cleanupTestCase()
{
    fixture.facade.stopLogCapture();
}

void TestOrvaneLinkGLink::firstRemoteIdBuildsTheController()
{
    const QList<BaseUnitInit> inits = fixture.inits(GLinkFacadeFixture::Carrier::Tcp);
    QVERIFY(!inits.isEmpty());
    QCOMPARE(inits.first().remoteId, RemoteId16);
    QCOMPARE(inits.first().baseId, BaseId);
    QCOMPARE(inits.first().majVersion, quint8(0));
    QCOMPARE(inits.first().minVersion, quint8(0));
    // Disarmed in mode 2 with TCP up: the tunnel stays unused.
    QCOMPARE(fixture.tunnel->sessions().size(), 0);
    // The link state goes out to the microcontroller in the process image.
    QTRY_VERIFY_WITH_TIMEOUT(
        !fixture.facade.outputs().isEmpty()
            && fixture.facade.outputs().last().number(QStringLiteral("g_link_status"))
                == GLinkFacadeFixture::Operational,
        GLinkFacadeFixture::WaitMs);
}

void TestOrvaneLinkGLink::laterRemoteIdChangeBuildsNothing()
{
    QVERIFY(fixture.facade.sendProcessValue(QStringLiteral("ru_identity"), 0x0003CAFE));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("ru_identity"))->getValue().toUInt(),
                              0x0003CAFEu, GLinkFacadeFixture::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.facade.log->messages(QtCriticalMsg).contains(IdChanged),
                             GLinkFacadeFixture::WaitMs);

    // The link runs on with the first id: a new session would come with a
    // second controller or a rebuilt one.
    const int sessions = fixture.server->sessions().size();
    fixture.facade.link->sendCmd(QByteArray("after id"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bodies(BaseUnitCodec::Cmd).contains("after id"),
                             GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.server->sessions().size(), sessions);
    QCOMPARE(fixture.server->openSessionCount(), 1);
    for (const BaseUnitInit& init : fixture.inits(GLinkFacadeFixture::Carrier::Tcp))
        QCOMPARE(init.remoteId, RemoteId16);
}

void TestOrvaneLinkGLink::commandsReachTheBaseUnitInOrder()
{
    // Sent faster than the base unit acknowledges: they wait their turn.
    QList<QByteArray> sent;
    for (int i = 0; i < 12; ++i)
        sent.append(QByteArray("cmd-") + QByteArray::number(i));
    const int before = fixture.bodies(BaseUnitCodec::Cmd).size();
    for (const QByteArray& command : sent)
        fixture.facade.link->sendCmd(command);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.bodies(BaseUnitCodec::Cmd).size(), before + sent.size(),
                              GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.bodies(BaseUnitCodec::Cmd).mid(before), sent);
    QCOMPARE(fixture.count(BaseUnitCodec::Cmd, GLinkFacadeFixture::Carrier::Tunnel), 0);
}

void TestOrvaneLinkGLink::restCommandReachesTheBaseUnit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("command"); // as the base unit must receive it
    QTest::newRow("text") << QByteArray(R"({"cmd":"raise boom"})") << QByteArray("raise boom");
    QTest::newRow("one byte") << QByteArray(R"({"cmd":"x"})") << QByteArray("x");
    QTest::newRow("16 bytes of UTF-8, 8 characters")
        << QByteArray(R"({"cmd":"ääääääää"})") << QByteArray("ääääääää");
    QTest::newRow("escaped in JSON")
        << QByteArray(R"({"cmd":"a\u0000b\"c\\d"})") << QByteArray("a\0b\"c\\d", 7);
}

// POST "/sendcmd" through curl: the base unit receives one CMD frame whose
// bytes are exactly those its own codec makes of the command.
void TestOrvaneLinkGLink::restCommandReachesTheBaseUnit()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, command);
    BaseUnitSession* session = fixture.openTcpSession();
    QVERIFY(session);
    const int before = session->messageCount(BaseUnitCodec::Cmd);

    const CurlAnswer answer = CurlClient::request(
        { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
          QString::fromUtf8(body), QStringLiteral("http://127.0.0.1:8080/api/1.0/sendcmd") });
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(session->messageCount(BaseUnitCodec::Cmd), before + 1,
                              GLinkFacadeFixture::WaitMs);

    BaseUnitSession::Record frame;
    for (const BaseUnitSession::Record& record : session->records())
        if (record.kind == BaseUnitSession::Record::Kind::Message
            && record.header.msgId == BaseUnitCodec::Cmd)
            frame = record;
    QCOMPARE(frame.body, command);
    // The sender's clock is the one field the test cannot know beforehand.
    QCOMPARE(frame.raw, BaseUnitCodec::message(BaseUnitCodec::Cmd, command, frame.header.time));
    QCOMPARE(fixture.count(BaseUnitCodec::Cmd, GLinkFacadeFixture::Carrier::Tunnel), 0);
}

void TestOrvaneLinkGLink::commandFromTheBaseUnitReachesTheFacade_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QByteArray("raise boom") << QStringLiteral("raise boom");
    QTest::newRow("text ended by a zero byte")
        << QByteArray("stop\0\x07\x08", 7) << QStringLiteral("stop");
    QTest::newRow("binary") << QByteArray::fromHex("00ff10") << QString();
}

void TestOrvaneLinkGLink::commandFromTheBaseUnitReachesTheFacade()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, text);
    QSignalSpy texts(fixture.facade.link, &OrvaneLink::recvCmd);
    QSignalSpy binaries(fixture.facade.link, &OrvaneLink::recvBinaryCmd);
    fixture.openTcpSession()->sendCmd(command);
    QTRY_COMPARE_WITH_TIMEOUT(binaries.size(), 1, GLinkFacadeFixture::WaitMs);
    QCOMPARE(binaries.first().first().toByteArray(), command);
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first().first().toString(), text);
}

void TestOrvaneLinkGLink::serviceTrafficMakesTheRoundTrip()
{
    // The microcontroller's C-link service bytes go out as SERVICE_FORWARD...
    const QByteArray request = QByteArray::fromHex("a10203045566");
    fixture.inSimulator([&] { fixture.forwardEnd->serviceDataToBase(request); });
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.bodies(BaseUnitCodec::ServiceForward, GLinkFacadeFixture::Carrier::Tcp)
            .contains(request),
        GLinkFacadeFixture::WaitMs);

    // ...and the base unit's answer comes back to it unchanged.
    const QByteArray answer = QByteArray::fromHex("b1020304aabbccdd");
    fixture.openTcpSession()->sendServiceForward(answer);
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.inSimulator([&] { return fixture.forwardEnd->received(); }).contains(answer),
        GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.inSimulator([&] { return fixture.forwardEnd->malformed(); }).isEmpty());
}

void TestOrvaneLinkGLink::periodicDataFillsTheTagsAndGoesStale()
{
    auto* handler = fixture.facade.link->findChild<PeriodicDataHandler*>();
    QVERIFY(handler);
    QSignalSpy fresh(handler, &PeriodicDataHandler::dataFresh);
    BaseUnitSession* session = fixture.openTcpSession();

    // EG: boom_angle INT @0, load_weight UINT @2 (4 bytes), machine name @9.
    QByteArray eg = le(quint16(qint16(-45)), 2) + le(12345, 4) + QByteArray(3, '\0');
    eg += QByteArray("EXC-0042");
    // EC, two blocks: engine_rpm UINT @4, ec_operating_hours UINT @300.
    QByteArray ec(304, '\0');
    ec.replace(4, 2, le(1800, 2));
    ec.replace(300, 4, le(4242, 4));
    const QList<QByteArray> blocks = BaseUnitCodec::periodicEcBlocks(ec);
    QCOMPARE(blocks.size(), 2);

    session->sendPeriodicData(BaseUnitCodec::periodicEg(eg));
    for (const QByteArray& block : blocks)
        session->sendPeriodicData(block);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tagInt(QStringLiteral("ec_operating_hours")), 4242,
                              GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.tagInt(QStringLiteral("boom_angle")), -45);
    QCOMPARE(fixture.tagInt(QStringLiteral("load_weight")), 12345);
    QCOMPARE(fixture.tag(QStringLiteral("eg_machine_name"))->getValue().toString(),
             QStringLiteral("EXC-0042"));
    QCOMPARE(fixture.tagInt(QStringLiteral("engine_rpm")), 1800);
    QVERIFY(!fresh.isEmpty());
    QCOMPARE(fresh.last().first().toBool(), true);

    // Tables keep coming well inside the 2 s: the data stay fresh.
    QElapsedTimer sinceLast;
    for (int angle = -40; angle <= -30; angle += 5) {
        QTest::qWait(400);
        session->sendPeriodicData(
            BaseUnitCodec::periodicEg(le(quint16(qint16(angle)), 2) + eg.mid(2)));
        sinceLast.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tagInt(QStringLiteral("boom_angle")), -30,
                              GLinkFacadeFixture::WaitMs);
    QCOMPARE(fresh.last().first().toBool(), true);

    // None for 2 s: stale, and the tags keep their last values.
    QTRY_COMPARE_WITH_TIMEOUT(fresh.last().first().toBool(), false, GLinkFacadeFixture::WaitMs);
    QVERIFY2(sinceLast.elapsed() >= 1900, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(fixture.tagInt(QStringLiteral("boom_angle")), -30);
    QCOMPARE(fixture.tagInt(QStringLiteral("engine_rpm")), 1800);

    // The next table makes them fresh again.
    const int changes = fresh.size();
    session->sendPeriodicData(BaseUnitCodec::periodicEg(eg));
    QTRY_COMPARE_WITH_TIMEOUT(fresh.size(), changes + 1, GLinkFacadeFixture::WaitMs);
    QCOMPARE(fresh.last().first().toBool(), true);
    QCOMPARE(fixture.tagInt(QStringLiteral("boom_angle")), -45);
}

void TestOrvaneLinkGLink::machineStopReachesTheBaseUnit()
{
    QVERIFY(fixture.armAndEnable());
    const int stops = fixture.count(BaseUnitCodec::MachineStop, GLinkFacadeFixture::Carrier::Tcp);
    QVERIFY(fixture.setMcuState(4));
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.count(BaseUnitCodec::MachineStop, GLinkFacadeFixture::Carrier::Tcp), stops + 1,
        GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.bodies(BaseUnitCodec::MachineStop).last(), QByteArray());
    // With TCP up the tunnel has no part in it.
    QCOMPARE(fixture.tunnel->sessions().size(), 0);
    // The base unit acknowledged it: the link runs on and takes commands.
    fixture.facade.link->sendCmd(QByteArray("after stop"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bodies(BaseUnitCodec::Cmd).contains("after stop"),
                             GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.count(BaseUnitCodec::MachineStop, GLinkFacadeFixture::Carrier::Tcp),
             stops + 1);
    QVERIFY(fixture.waitForFacadeState(SystemEventService::SELECTED));
    QVERIFY(fixture.setMcuState(1));
}

ORVANE_TEST_MAIN(TestOrvaneLinkGLink)
#include "tst_orvanelink_glink.moc"
