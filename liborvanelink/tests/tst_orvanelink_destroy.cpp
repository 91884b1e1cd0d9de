#include "facadefixture.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QtTest>

// The programs never delete the facade, but a deleted one must leave nothing
// running that still uses what it owned: the service thread ends (no more
// process data goes out) and the WiFi and touch handlers stop before the tag
// store goes (AddressSanitizer watches for the rest).
class TestOrvaneLinkDestroy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void deletedFacadeStopsItsThreads();

private:
    FacadeFixture fixture;
};

void TestOrvaneLinkDestroy::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    QVERIFY(fixture.startNetworkManager());
    fixture.construct();
}

void TestOrvaneLinkDestroy::deletedFacadeStopsItsThreads()
{
    Tag* state = fixture.tag(QStringLiteral("systemEventServiceState"));
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::SELECTED),
                              FacadeFixture::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.outputs().size() >= 2, FacadeFixture::WaitMs);
    // The WiFi handler has written its strength at least once.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("g_link_rssi"))->getValue().toInt(), 73,
                              FacadeFixture::WaitMs);

    delete fixture.link;
    fixture.link = nullptr;
    // Let the other threads' timers run a few periods: nothing may touch the
    // deleted store, and the 500 ms process data stops.
    QTest::qWait(300);
    const int sent = fixture.outputs().size();
    QTest::qWait(2000);
    QCOMPARE(fixture.outputs().size(), sent);
}

void TestOrvaneLinkDestroy::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLinkDestroy)
#include "tst_orvanelink_destroy.moc"
