#include "glinkfacadefixture.h"
#include "testmain.h"

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.31.0.2");
} // namespace

// The control-system application's copy with another application type: the
// remote id hook is connected (the type row exists) but builds no G-link
// controller, so the base unit, listening on the test's own address and
// reachable through the tunnel, never hears from this remote.
class TestOrvaneLinkGLinkOtherType : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void remoteIdChangesConnectNothing();

private:
    GLinkFacadeFixture fixture;
};

void TestOrvaneLinkGLinkOtherType::initTestCase()
{
    QVERIFY(fixture.install({ { QStringLiteral("type"), QStringLiteral("standard") },
                              { QStringLiteral("GFBM"), QStringLiteral("1") },
                              { QStringLiteral("BUID"), QStringLiteral("12") } }));
    QVERIFY(fixture.start(Address, true, 0x1234));
    fixture.construct();
}

void TestOrvaneLinkGLinkOtherType::cleanupTestCase()
{
    fixture.facade.stopLogCapture();
}

void TestOrvaneLinkGLinkOtherType::remoteIdChangesConnectNothing()
{
    // The first image carries the id, then it changes, the firmware arms.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tagInt(QStringLiteral("ru_identity")), 0x1234,
                              GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.facade.sendProcessValue(QStringLiteral("ru_identity"), 0x4321));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tagInt(QStringLiteral("ru_identity")), 0x4321,
                              GLinkFacadeFixture::WaitMs);
    QVERIFY(fixture.setMcuState(3));

    // A controller would connect within a second and, in fallback mode 1,
    // send INIT through the tunnel at once. Nothing to wait for but time.
    QTest::qWait(3000);
    QCOMPARE(fixture.server->sessions().size(), 0);
    QCOMPARE(fixture.tunnel->sessions().size(), 0);
    QVERIFY(fixture.received.isEmpty());
    QVERIFY(fixture.blocksFromUnit().isEmpty());
    QVERIFY(!fixture.facade.log->contains(
        QStringLiteral("This shall not happen... a remote shall never be change id number.")));
}

ORVANE_TEST_MAIN(TestOrvaneLinkGLinkOtherType)
#include "tst_orvanelink_glink_othertype.moc"
