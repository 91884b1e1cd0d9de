#include "glinkfacadefixture.h"

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.31.0.5");
constexpr quint16 RemoteId = 0x0C0D;
constexpr quint16 BaseId = 9;
constexpr int RetryMs = 5000;
using Carrier = GLinkFacadeFixture::Carrier;
} // namespace

// Fallback mode 1 (use the tunnel whenever TCP is down, armed or not)
// through the facade: the base unit's TCP server on the test's own address
// and its tunnel end behind the microcontroller simulator. Waits for the
// fallback's 5 s INIT repeats.
class TestOrvaneLinkGLinkAlways : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void tunnelStaysUnusedWhileTcpCarriesTheLink();
    void lostTcpStartsTheFallbackAtOnceAndRepeatsInitUntilAccepted();

private:
    GLinkFacadeFixture fixture;
};

void TestOrvaneLinkGLinkAlways::initTestCase()
{
    QVERIFY(fixture.install({ { QStringLiteral("GFBM"), QStringLiteral("1") },
                              { QStringLiteral("BUID"), QString::number(BaseId) } }));
    QVERIFY(fixture.start(Address, true, RemoteId));
    fixture.construct();
}

void TestOrvaneLinkGLinkAlways::cleanupTestCase()
{
    fixture.facade.stopLogCapture();
}

void TestOrvaneLinkGLinkAlways::tunnelStaysUnusedWhileTcpCarriesTheLink()
{
    QVERIFY(fixture.tcpUp());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.openTcpSession(), GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    const int inits = fixture.inits(Carrier::Tunnel).size();
    QTest::qWait(1500);
    QCOMPARE(fixture.inits(Carrier::Tunnel).size(), inits);
}

void TestOrvaneLinkGLinkAlways::lostTcpStartsTheFallbackAtOnceAndRepeatsInitUntilAccepted()
{
    // The base end of the tunnel lets two INITs go unanswered.
    BaseUnitScript::InitAckReply silent;
    silent.answer = false;
    BaseUnitScript::InitAckReply accepted;
    fixture.tunnel->script()->setInitAckSequence({ silent, silent, accepted });
    const int inits = fixture.inits(Carrier::Tunnel).size();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);

    // Disarmed, and TCP goes away for good.
    QCOMPARE(fixture.tagInt(QStringLiteral("state")) == 3, false);
    fixture.tcpDown();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), inits + 1,
                              GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.linkStatus() != GLinkFacadeFixture::Operational);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), inits + 3,
                              3 * RetryMs + GLinkFacadeFixture::WaitMs);
    for (const BaseUnitInit& init : fixture.inits(Carrier::Tunnel).mid(inits)) {
        QCOMPARE(init.remoteId, RemoteId);
        QCOMPARE(init.baseId, BaseId);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);

    // The repeats came from the 5 s timer, not faster.
    QVector<qint64> initTimes;
    for (BaseUnitSession* session : fixture.tunnel->sessions())
        for (const BaseUnitSession::Record& record : session->records())
            if (record.kind == BaseUnitSession::Record::Kind::Message
                && record.header.msgId == BaseUnitCodec::Init)
                initTimes.append(record.atMs);
    QVERIFY(initTimes.size() >= 3);
    for (int i = initTimes.size() - 2; i < initTimes.size(); ++i)
        QVERIFY2(initTimes.at(i) - initTimes.at(i - 1) >= RetryMs - 500,
                 qPrintable(QString::number(initTimes.at(i) - initTimes.at(i - 1))));

    // Accepted: no more repeats, and the link works through the tunnel.
    fixture.facade.link->sendCmd(QByteArray("fallback up"));
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tunnel).contains("fallback up"),
        GLinkFacadeFixture::WaitMs);
    QTest::qWait(RetryMs + 1500);
    QCOMPARE(fixture.inits(Carrier::Tunnel).size(), inits + 3);
    QCOMPARE(fixture.linkStatus(), GLinkFacadeFixture::Operational);
}

QTEST_GUILESS_MAIN(TestOrvaneLinkGLinkAlways)
#include "tst_orvanelink_glink_always.moc"
