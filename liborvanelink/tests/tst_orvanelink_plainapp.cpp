#include "facadefixture.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QtTest>

namespace {
const QString MissingEth0 = QStringLiteral("Tag  \"eth0Ip\"  not found!");
const QString MissingWlan0 = QStringLiteral("Tag  \"wlan0ip\"  not found!");

// Drops the rows of the named tags from a tag table.
bool dropTableRows(const QString& path, const QStringList& names)
{
    const QList<QByteArray> lines = TestEnv::readFile(path).split('\n');
    QByteArray kept;
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || names.contains(QString::fromUtf8(line.split(';').first())))
            continue;
        kept += line + '\n';
    }
    return TestEnv::writeFile(path, kept);
}
} // namespace

// The facade of a plain application (type "standard", no WiFi keys) whose
// installation lacks the address tags `wlan0ip` and `eth0ip`.
class TestOrvaneLinkPlainApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void launchedByThePlainApplication();
    void waitingIsMirroredButNothingIsSelected();
    void missingWifiKeysStartNoConnection();
    void remoteIdChangeBuildsNoGLink();
    void missingAddressTagsAreReportedAtEveryPoll();

private:
    FacadeFixture fixture;
};

void TestOrvaneLinkPlainApp::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("plainapp"), [](const QString& applications) {
        return dropTableRows(applications + QStringLiteral("/.config/remoteInternalTags.csv"),
                             { QStringLiteral("wlan0ip"), QStringLiteral("eth0ip") });
    }));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QVERIFY(!fixture.tag(QStringLiteral("eth0ip")));
    QVERIFY(!fixture.tag(QStringLiteral("wlan0ip")));
}

void TestOrvaneLinkPlainApp::launchedByThePlainApplication()
{
    QVERIFY(fixture.log->contains(QStringLiteral(
        "-------------------- OrvaneLink launched by \"Plain App\" --------------------")));
}

void TestOrvaneLinkPlainApp::waitingIsMirroredButNothingIsSelected()
{
    Tag* state = fixture.tag(QStringLiteral("systemEventServiceState"));
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::WAITING),
                              FacadeFixture::WaitMs);
    // Nothing to wait for but time: a SELECT would follow WAITING at once.
    QTest::qWait(1500);
    const QByteArray select(1, char(SystemEventService::SELECT));
    QVERIFY(!fixture.receivedPayloads(SERV_ID_SYSTEM_EVENT).contains(select));
    QCOMPARE(state->getValue().toInt(), int(SystemEventService::WAITING));
}

void TestOrvaneLinkPlainApp::missingWifiKeysStartNoConnection()
{
    QCOMPARE(fixture.log->count(QStringLiteral(
                 "Could not find SID1 key in configfile app.csv... ( needed for wifi setup )")),
             1);
    QCOMPARE(fixture.log->count(QStringLiteral(
                 "Could not find WPA1 key in configfile app.csv... ( needed for wifi setup )")),
             1);
    // A connection request would reach NetworkManager and report its absence.
    QVERIFY(!fixture.log->contains(QStringLiteral("wlan0 connection")));
}

void TestOrvaneLinkPlainApp::remoteIdChangeBuildsNoGLink()
{
    QVERIFY(fixture.sendProcessValue(QStringLiteral("ru_identity"), 77));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("ru_identity"))->getValue().toInt(), 77,
                              FacadeFixture::WaitMs);
    QVERIFY(!fixture.log->contains(QStringLiteral("G-link controller")));
}

void TestOrvaneLinkPlainApp::missingAddressTagsAreReportedAtEveryPoll()
{
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log->count(MissingEth0) >= 2, FacadeFixture::WaitMs);
    // Each poll reports each missing tag once and writes the tag that exists.
    QCOMPARE(fixture.log->count(MissingWlan0), fixture.log->count(MissingEth0));
    QVERIFY(!fixture.log->contains(QStringLiteral("\"g_link_cable\"  not found!")));
    const QStringList criticals = fixture.log->messages(QtCriticalMsg);
    QVERIFY(criticals.contains(MissingEth0));
    QVERIFY(criticals.contains(MissingWlan0));

    Tag* cable = fixture.tag(QStringLiteral("g_link_cable"));
    QCOMPARE(cable->getValue().toInt(), 0);
    if (!DummyEth0::add(QStringLiteral("10.213.7.3/24")))
        QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
    QTRY_COMPARE_WITH_TIMEOUT(cable->getValue().toInt(), 1, FacadeFixture::WaitMs);
    const int reported = fixture.log->count(MissingEth0);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log->count(MissingEth0) > reported, FacadeFixture::WaitMs);
    QVERIFY(DummyEth0::remove());
    QTRY_COMPARE_WITH_TIMEOUT(cable->getValue().toInt(), 0, FacadeFixture::WaitMs);
}

void TestOrvaneLinkPlainApp::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLinkPlainApp)
#include "tst_orvanelink_plainapp.moc"
