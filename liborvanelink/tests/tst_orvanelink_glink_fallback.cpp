#include "glinkfacadefixture.h"
#include "testmain.h"

#include <QTimer>
#include <QtTest>

// Built twice: with "GFBM" 2 and "BUID" in the application, and with both
// rows missing (GLINK_NO_GFBM), which must behave as mode 2 and base id 0.
namespace {
#ifdef GLINK_NO_GFBM
const QString Address = QStringLiteral("127.31.0.4");
constexpr quint16 BaseId = 0;
#else
const QString Address = QStringLiteral("127.31.0.3");
constexpr quint16 BaseId = 77;
#endif
constexpr quint16 RemoteId = 0x0A0B;
using Carrier = GLinkFacadeFixture::Carrier;
} // namespace

// Fallback mode 2 (use the tunnel only while armed) through the facade: the
// base unit's TCP server on the test's own address refuses connections unless
// a test lets it accept, and its tunnel end is reached through the
// microcontroller simulator's G-fallback service over the real serial code.
class TestOrvaneLinkGLinkFallback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void disarmedWithoutTcpSendsNothingThroughTheTunnel();
    void armingBringsTheFallbackUpAndDisarmingEndsIt();
    void machineStopGoesThroughTheTunnelAlthoughItDisarms();
    void firmwareStopWithoutArmedFacadeLeavesTheFallback();
    void machineStopWithoutLinkGoesOutWhenALinkComesUp_data();
    void machineStopWithoutLinkGoesOutWhenALinkComesUp();
    void tcpReturningTakesOverWithoutLosingCommands();

private:
    GLinkFacadeFixture fixture;
};

void TestOrvaneLinkGLinkFallback::initTestCase()
{
#ifdef GLINK_NO_GFBM
    const QMap<QString, QString> rows { { QStringLiteral("GFBM"), QString() },
                                        { QStringLiteral("BUID"), QString() } };
#else
    const QMap<QString, QString> rows { { QStringLiteral("GFBM"), QStringLiteral("2") },
                                        { QStringLiteral("BUID"), QString::number(BaseId) } };
#endif
#ifdef GLINK_NO_GFBM
    // The installation's keys name the base unit too.
    QVERIFY(fixture.install(rows, [](const QString& applications) {
        return GLinkFacadeFixture::setConfigRow(applications
                                                    + QStringLiteral("/controlapp/config/keys.csv"),
                                                QStringLiteral("BUID"), QString());
    }));
#else
    QVERIFY(fixture.install(rows));
#endif
    QVERIFY(fixture.start(Address, false, RemoteId));
    fixture.construct();
    // The controller exists once it has found TCP unreachable.
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.facade.log->contains(QStringLiteral("RGP: \"G_LINK_DOWN\""))
            || fixture.facade.log->contains(QStringLiteral("RGP: G_LINK_DOWN")),
        GLinkFacadeFixture::WaitMs);
}

void TestOrvaneLinkGLinkFallback::init()
{
    // Each test starts with TCP refused, the firmware disarmed, the facade
    // selected, the tunnel's base end answering INIT with 0 and no link up.
    fixture.tunnel->script()->setInitAck(0);
    fixture.tcpDown();
    if (fixture.facadeState() != SystemEventService::SELECTED)
        QVERIFY(fixture.waitForFacadeState(SystemEventService::SELECTED));
    QVERIFY(fixture.setMcuState(1));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.linkStatus() != GLinkFacadeFixture::Operational,
                             GLinkFacadeFixture::WaitMs);
}

void TestOrvaneLinkGLinkFallback::cleanupTestCase()
{
    fixture.facade.stopLogCapture();
}

void TestOrvaneLinkGLinkFallback::disarmedWithoutTcpSendsNothingThroughTheTunnel()
{
#ifdef GLINK_NO_GFBM
    bool warned = false;
    for (const QString& line : fixture.facade.log->messages(QtWarningMsg))
        warned = warned
            || (line.startsWith(QStringLiteral("Invalid configuration - missing tag"))
                && line.contains(QStringLiteral("\"GFBM\""))
                && line.endsWith(QStringLiteral("using value 2")));
    QVERIFY(warned);
    // No base unit id: logged by the lookup, INIT carries 0 (below).
    QVERIFY(fixture.facade.log->contains(QStringLiteral("no config for: \"BUID\"")));
#endif
    const int blocks = fixture.blocksFromUnit().size();
    const int inits = fixture.inits(Carrier::Tunnel).size();
    // Nothing to wait for but time: the fallback would start at once.
    QTest::qWait(2500);
    QCOMPARE(fixture.inits(Carrier::Tunnel).size(), inits);
    QCOMPARE(fixture.blocksFromUnit().size(), blocks);
    QVERIFY(fixture.linkStatus() != GLinkFacadeFixture::Operational);
}

void TestOrvaneLinkGLinkFallback::armingBringsTheFallbackUpAndDisarmingEndsIt()
{
    const int inits = fixture.inits(Carrier::Tunnel).size();
    const int deinits = fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tunnel);

    QVERIFY(fixture.setMcuState(3));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), inits + 1,
                              GLinkFacadeFixture::WaitMs);
    const BaseUnitInit init = fixture.inits(Carrier::Tunnel).last();
    QCOMPARE(init.remoteId, RemoteId);
    QCOMPARE(init.baseId, BaseId);
    // INITACK 0 through the tunnel: the fallback carries the link.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.facade.outputs().last().number(QStringLiteral("g_link_status"))
                                 == GLinkFacadeFixture::Operational,
                             GLinkFacadeFixture::WaitMs);
    fixture.facade.link->sendCmd(QByteArray("via tunnel"));
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tunnel).contains("via tunnel"),
        GLinkFacadeFixture::WaitMs);

    // Disarmed: FALLBACK_DEINIT ends the tunnel's session; no TCP either.
    QVERIFY(fixture.setMcuState(2));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tunnel),
                              deinits + 1, GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::LinkError,
                              GLinkFacadeFixture::WaitMs);
    QVERIFY(!fixture.tunnel->session()->isOpen());
    QCOMPARE(fixture.inits(Carrier::Tunnel).size(), inits + 1);
}

void TestOrvaneLinkGLinkFallback::machineStopGoesThroughTheTunnelAlthoughItDisarms()
{
    QVERIFY(fixture.armAndEnable());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    const int stopAt = fixture.received.size();

    // The stop leaves state 3, which disarms the fallback as well.
    QVERIFY(fixture.setMcuState(4));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::MachineStop, stopAt) >= 0,
                             GLinkFacadeFixture::WaitMs);
    const int stop = fixture.indexOf(BaseUnitCodec::MachineStop, stopAt);
    QVERIFY(fixture.received.at(stop).carrier == Carrier::Tunnel);
    QCOMPARE(fixture.received.at(stop).body, QByteArray());
    // It went on the fallback that was up: not left and brought up again
    // first.
    for (int i = stopAt; i < stop; ++i) {
        QVERIFY2(fixture.received.at(i).msgId != BaseUnitCodec::FallbackDeinit,
                 "FALLBACK_DEINIT before the stop");
        QVERIFY2(fixture.received.at(i).msgId != BaseUnitCodec::Init, "INIT before the stop");
    }
    // Only after it has gone does the fallback end.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::FallbackDeinit, stop) > stop,
                             GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.waitForFacadeState(SystemEventService::SELECTED));
    int stops = 0;
    for (int i = stopAt; i < fixture.received.size(); ++i)
        stops += fixture.received.at(i).msgId == BaseUnitCodec::MachineStop ? 1 : 0;
    QCOMPARE(stops, 1);
}

void TestOrvaneLinkGLinkFallback::firmwareStopWithoutArmedFacadeLeavesTheFallback()
{
    // The firmware is enabled and the fallback up, but the facade's state
    // machine is only selected: its state 4 raises no machine stop.
    QCOMPARE(fixture.facadeState(), int(SystemEventService::SELECTED));
    QVERIFY(fixture.setMcuState(3));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    const int from = fixture.received.size();
    QVERIFY(fixture.setMcuState(4));
    // Disarmed all the same: the fallback is left.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::FallbackDeinit, from) >= 0,
                             GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::LinkError,
                              GLinkFacadeFixture::WaitMs);
    QCOMPARE(fixture.indexOf(BaseUnitCodec::MachineStop, from), -1);
    QCOMPARE(fixture.facadeState(), int(SystemEventService::SELECTED));
}

void TestOrvaneLinkGLinkFallback::machineStopWithoutLinkGoesOutWhenALinkComesUp_data()
{
    QTest::addColumn<bool>("overTcp");
    QTest::newRow("TCP comes back") << true;
    QTest::newRow("the tunnel's base end answers") << false;
}

void TestOrvaneLinkGLinkFallback::machineStopWithoutLinkGoesOutWhenALinkComesUp()
{
    QFETCH(bool, overTcp);
    // Armed, but the base end of the tunnel does not answer INIT: no link.
    fixture.tunnel->script()->setNoInitAck();
    const int inits = fixture.inits(Carrier::Tunnel).size();
    QVERIFY(fixture.armAndEnable());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size() > inits,
                             GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.linkStatus() != GLinkFacadeFixture::Operational);
    const int from = fixture.received.size();

    QVERIFY(fixture.setMcuState(4));
    QVERIFY(fixture.waitForFacadeState(SystemEventService::STOP));
    // Commands after the stop, while there is still no link: the newest one
    // waits behind the stop.
    fixture.facade.link->sendCmd(QByteArray("after stop 1"));
    fixture.facade.link->sendCmd(QByteArray("after stop 2"));
    QTest::qWait(500);
    QCOMPARE(fixture.indexOf(BaseUnitCodec::MachineStop, from), -1);
    QCOMPARE(fixture.indexOf(BaseUnitCodec::Cmd, from), -1);

    if (overTcp)
        QVERIFY(fixture.tcpUp());
    else
        fixture.tunnel->script()->setInitAck(0); // the next INIT repeat is answered
    // The tunnel's INIT is repeated every 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::MachineStop, from) >= 0,
                             2 * GLinkFacadeFixture::WaitMs);
    const int stop = fixture.indexOf(BaseUnitCodec::MachineStop, from);
    QVERIFY(fixture.received.at(stop).carrier == (overTcp ? Carrier::Tcp : Carrier::Tunnel));
    // Nothing the remote sent after the stop went before it.
    QCOMPARE(fixture.indexOf(BaseUnitCodec::Cmd, from) < 0
                 || fixture.indexOf(BaseUnitCodec::Cmd, from) > stop,
             true);
    if (overTcp) {
        // Only the newest command waited, and it follows on the same link.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::Cmd, stop) > stop,
                                 GLinkFacadeFixture::WaitMs);
        QCOMPARE(fixture.received.at(fixture.indexOf(BaseUnitCodec::Cmd, stop)).body,
                 QByteArray("after stop 2"));
        QVERIFY(!fixture.bodies(BaseUnitCodec::Cmd).contains("after stop 1"));
    } else {
        // Disarmed by the stop: the fallback ends once the stop has gone.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.indexOf(BaseUnitCodec::FallbackDeinit, stop) > stop,
                                 GLinkFacadeFixture::WaitMs);
    }
}

void TestOrvaneLinkGLinkFallback::tcpReturningTakesOverWithoutLosingCommands()
{
    const int tunnelDeinits = fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tunnel);
    const int tcpDeinits = fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tcp);
    const int tcpSessions = fixture.server->sessions().size();
    QVERIFY(fixture.setMcuState(3));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    const int from = fixture.received.size();

    // Commands keep coming while TCP returns and takes over, until a few
    // have gone over TCP.
    QList<QByteArray> sent;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const bool enough = fixture.count(BaseUnitCodec::Cmd, Carrier::Tcp) >= 3;
        if (enough || sent.size() >= 300) {
            sender.stop();
            return;
        }
        sent.append(QByteArray("switch-") + QByteArray::number(sent.size()));
        fixture.facade.link->sendCmd(sent.last());
    });
    sender.start(40);
    QTest::qWait(400);
    QVERIFY(fixture.tcpUp());
    QTRY_VERIFY_WITH_TIMEOUT(!sender.isActive(), 3 * GLinkFacadeFixture::WaitMs);

    // Arrivals in order over both carriers. The command in flight on the
    // tunnel when TCP took over is sent again over TCP (its acknowledgement
    // had not come back): it may arrive twice, right behind itself, once.
    QList<QByteArray> arrived;
    QStringList trace;
    int repeats = 0;
    const auto collect = [&] {
        arrived.clear();
        trace.clear();
        repeats = 0;
        for (int i = from; i < fixture.received.size(); ++i) {
            const GLinkFacadeFixture::Received& message = fixture.received.at(i);
            if (message.msgId != BaseUnitCodec::Cmd)
                continue;
            trace << QString::fromLatin1(message.body)
                    + (message.carrier == Carrier::Tcp ? QStringLiteral("/tcp")
                                                       : QStringLiteral("/tunnel"));
            if (!arrived.isEmpty() && arrived.last() == message.body
                && message.carrier == Carrier::Tcp) {
                ++repeats;
                continue;
            }
            arrived.append(message.body);
        }
        return arrived.size() >= sent.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(collect(), GLinkFacadeFixture::WaitMs);
    QTest::qWait(500); // anything more would come right behind
    collect();
    QVERIFY2(arrived == sent, qPrintable(trace.join(QLatin1Char(' '))));
    QVERIFY2(repeats <= 1, qPrintable(trace.join(QLatin1Char(' '))));
    if (repeats)
        qInfo().noquote() << "repeated over TCP after the switch:" << trace.join(QLatin1Char(' '));

    // The tunnel carried some before the switch, TCP the rest.
    QVERIFY(!fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tunnel).isEmpty());
    QVERIFY(fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tunnel).contains(sent.first()));
    QVERIFY(fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tcp).contains(sent.last()));
    // FALLBACK_DEINIT over TCP, and over the tunnel too unless a command was
    // still unacknowledged there when TCP took over (the one repeated over
    // TCP): the tunnel transport keeps one message in flight and refuses it
    // then; the base unit closes its tunnel end when the remote's TCP link
    // comes up. The link OPERATIONAL over one TCP session.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tcp),
                              tcpDeinits + 1, GLinkFacadeFixture::WaitMs);
    if (repeats == 0)
        QTRY_COMPARE_WITH_TIMEOUT(fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tunnel),
                                  tunnelDeinits + 1, GLinkFacadeFixture::WaitMs);
    else
        QVERIFY(fixture.count(BaseUnitCodec::FallbackDeinit, Carrier::Tunnel) <= tunnelDeinits + 1);
    QCOMPARE(fixture.linkStatus(), GLinkFacadeFixture::Operational);
    QCOMPARE(fixture.server->sessions().size(), tcpSessions + 1);
    QCOMPARE(fixture.server->openSessionCount(), 1);
}

ORVANE_TEST_MAIN(TestOrvaneLinkGLinkFallback)
#include "tst_orvanelink_glink_fallback.moc"
