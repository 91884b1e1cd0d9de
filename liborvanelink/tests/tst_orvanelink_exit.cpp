#include "facadefixture.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QtTest>

// A control-system application whose microcontroller restarts while the
// system is selected: the state machine ends the application, and the facade
// unselects the system and asks the launcher to close the program.
class TestOrvaneLinkExit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void microcontrollerRestartClosesTheApplication();

private:
    FacadeFixture fixture;
};

void TestOrvaneLinkExit::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
}

void TestOrvaneLinkExit::microcontrollerRestartClosesTheApplication()
{
    Tag* state = fixture.tag(QStringLiteral("systemEventServiceState"));
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::SELECTED),
                              FacadeFixture::WaitMs);
    QCOMPARE(fixture.launcherBytes, QByteArray());

    fixture.inSimulator([&] { fixture.firmware->events()->restart(); });
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::EXIT_APPLICATION),
                              FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.launcherBytes, QByteArray("appClose"), FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.eventCount(McuSystemEventService::Unselect), 1,
                              FacadeFixture::WaitMs);
}

void TestOrvaneLinkExit::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLinkExit)
#include "tst_orvanelink_exit.moc"
