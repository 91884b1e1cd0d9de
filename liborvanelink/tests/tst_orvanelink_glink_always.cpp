#include "glinkfacadefixture.h"
#include "testmain.h"

#include <QElapsedTimer>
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
    // The base end of the tunnel leaves INIT unanswered for now.
    fixture.tunnel->script()->setNoInitAck();
    const int inits = fixture.inits(Carrier::Tunnel).size();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);

    // Disarmed, and TCP goes away for good: INIT goes through the tunnel
    // without waiting for the retry timer.
    QVERIFY(fixture.tagInt(QStringLiteral("state")) != 3);
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    fixture.tcpDown();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size() > inits,
                             GLinkFacadeFixture::WaitMs);
    QVERIFY2(sinceLoss.elapsed() < RetryMs - 500, qPrintable(QString::number(sinceLoss.elapsed())));
    QVERIFY(fixture.linkStatus() != GLinkFacadeFixture::Operational);

    // Then every 5 s while unanswered: two repeats.
    QTest::qWait(1000);
    const int first = fixture.inits(Carrier::Tunnel).size();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), first + 1,
                              RetryMs + GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), first + 2,
                              RetryMs + GLinkFacadeFixture::WaitMs);
    QVector<qint64> initTimes;
    for (BaseUnitSession* session : fixture.tunnel->sessions())
        for (const BaseUnitSession::Record& record : session->records())
            if (record.kind == BaseUnitSession::Record::Kind::Message
                && record.header.msgId == BaseUnitCodec::Init)
                initTimes.append(record.atMs);
    QCOMPARE(initTimes.size(), first + 2);
    // The repeats came from the 5 s timer, not sooner.
    for (int i = first; i < initTimes.size(); ++i)
        QVERIFY2(initTimes.at(i) - initTimes.at(i - 1) >= RetryMs - 500,
                 qPrintable(QString::number(initTimes.at(i) - initTimes.at(i - 1))));
    for (const BaseUnitInit& init : fixture.inits(Carrier::Tunnel).mid(inits)) {
        QCOMPARE(init.remoteId, RemoteId);
        QCOMPARE(init.baseId, BaseId);
    }
    QVERIFY(fixture.linkStatus() != GLinkFacadeFixture::Operational);

    // The next repeat is accepted: the tunnel carries the link.
    fixture.tunnel->script()->setInitAck(0);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.inits(Carrier::Tunnel).size(), first + 3,
                              RetryMs + GLinkFacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational,
                              GLinkFacadeFixture::WaitMs);
    fixture.facade.link->sendCmd(QByteArray("fallback up"));
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.bodies(BaseUnitCodec::Cmd, Carrier::Tunnel).contains("fallback up"),
        GLinkFacadeFixture::WaitMs);

    // Accepted: no more repeats.
    QTest::qWait(RetryMs + 1500);
    QCOMPARE(fixture.inits(Carrier::Tunnel).size(), first + 3);
    QCOMPARE(fixture.linkStatus(), GLinkFacadeFixture::Operational);
}

ORVANE_TEST_MAIN(TestOrvaneLinkGLinkAlways)
#include "tst_orvanelink_glink_always.moc"
