#include "glinkfacadefixture.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "testmain.h"

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.31.0.9");
const QString UpgradeNotice
    = QStringLiteral("New software upgrade required, please pair using Service Application");
} // namespace

// The base unit refuses the application's checksum (INITACK 4): the G-link
// controller's notice reaches the facade's signals as a local popup with
// reference -1, and arming is refused with the same notice until an INITACK
// accepts the remote again. Its own process: the controller gives the
// INITACK notice once per process.
class TestOrvaneLinkGLinkRefused : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedChecksumRaisesALocalPopup();
    void armingIsRefusedWithTheSameNotice();

private:
    GLinkFacadeFixture fixture;
};

void TestOrvaneLinkGLinkRefused::initTestCase()
{
    QVERIFY(fixture.install({ { QStringLiteral("GFBM"), QStringLiteral("2") },
                              { QStringLiteral("BUID"), QStringLiteral("12") } }));
    QVERIFY(fixture.start(Address, true, 0x2345));
    fixture.server->script()->setInitAck(4);
}

void TestOrvaneLinkGLinkRefused::cleanupTestCase()
{
    fixture.facade.stopLogCapture();
}

void TestOrvaneLinkGLinkRefused::refusedChecksumRaisesALocalPopup()
{
    OrvaneLink* link = fixture.construct();
    QSignalSpy popups(link, &OrvaneLink::newPopupNotification);
    QTRY_VERIFY_WITH_TIMEOUT(!popups.isEmpty(), GLinkFacadeFixture::WaitMs);
    const QList<QVariant> arguments = popups.first();
    QCOMPARE(arguments.at(0).toString(), UpgradeNotice);
    QCOMPARE(arguments.at(2).toInt(), -1);
    QCOMPARE(int(arguments.at(3).value<quint8>()), int(OrvaneLinkDefines::WARNING));
    // Refused, the link stays in its data error.
    QCOMPARE(fixture.linkStatus(), 3);
}

void TestOrvaneLinkGLinkRefused::armingIsRefusedWithTheSameNotice()
{
    OrvaneLink* link = fixture.facade.link;
    QVERIFY(fixture.waitForFacadeState(SystemEventService::SELECTED));
    QSignalSpy popups(link, &OrvaneLink::newPopupNotification);
    link->arm();
    QCOMPARE(popups.size(), 1);
    QCOMPARE(popups.first().at(0).toString(), UpgradeNotice);
    QTest::qWait(500);
    QCOMPARE(fixture.facadeState(), int(SystemEventService::SELECTED));

    // The INIT timer ends the refused connection; the next INIT is accepted,
    // and arming goes through.
    fixture.server->script()->setInitAck(0);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.linkStatus(), GLinkFacadeFixture::Operational, 20000);
    link->arm();
    QVERIFY(fixture.waitForFacadeState(SystemEventService::ARMED_ENABLED));
    QCOMPARE(popups.size(), 1);
}

ORVANE_TEST_MAIN(TestOrvaneLinkGLinkRefused)
#include "tst_orvanelink_glink_refused.moc"
