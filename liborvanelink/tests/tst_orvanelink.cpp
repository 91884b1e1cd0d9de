#include "facadefixture.h"
#include "systemeventservice.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// The facade of a control-system application, constructed inside the fixture
// installation against the microcontroller simulator on the tty, the stop
// button's GPIO files, the simulated I2C bus and a stand-in launcher.
class TestOrvaneLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void constructionOrderInTheLog();
    void facadeTagsExistAndRssiStartsAtOne();
    void stateIsMirroredAndWaitingSelectsTheSystem();
    void addressPollWritesTheTags();
    void qmlTypesAreUncreatable_data();
    void qmlTypesAreUncreatable();
    void qmlEnumerationsAreReadable();

private:
    FacadeFixture fixture;
    QVariant rssiAfterConstruction;
};

void TestOrvaneLink::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    rssiAfterConstruction = fixture.tag(QStringLiteral("g_link_rssi"))->getValue();
}

void TestOrvaneLink::constructionOrderInTheLog()
{
    // Stores, then the device threads, then the service thread's stack
    // (waited for), then the request for the configuration parameters.
    const QStringList steps {
        QStringLiteral("-------------------- OrvaneLink launched by \"Control App\" --------------------"),
        QStringLiteral(".config/remoteInternalInputTags.csv"),
        QStringLiteral("config/EGOutputTags.csv"),
        QStringLiteral("TouchMode 1"),
        QStringLiteral("State: NO_RI_Link"),
        QStringLiteral("Requesting first parameter"),
    };
    // The request is carried into the service thread: wait until it is made.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logIndex(steps.last()) >= 0, FacadeFixture::WaitMs);
    int at = 0;
    for (const QString& step : steps) {
        const int found = fixture.logIndex(step, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + step));
        at = found + 1;
    }
    QVERIFY(QFile::exists(
        HostSeam::devicePath(QStringLiteral("/var/lib/orvanelinklibdata/notification.db"))));
    QCOMPARE(qgetenv("QT_MESSAGE_PATTERN"), QByteArray("[%{time hh:mm:ss.zzz}] - %{message}"));
    QVERIFY(!fixture.log->contains(QStringLiteral("don't exists")));
}

void TestOrvaneLink::facadeTagsExistAndRssiStartsAtOne()
{
    Tag* valid = fixture.tag(QStringLiteral("tagDataValid"));
    QVERIFY(valid);
    QCOMPARE(valid->getLabel(), QStringLiteral("Tag data valid"));
    QCOMPARE(valid->getHostLink(), Tag::NOLK);
    QVERIFY(fixture.tag(QStringLiteral("systemEventServiceState")));
    QCOMPARE(rssiAfterConstruction, QVariant(1));
}

void TestOrvaneLink::stateIsMirroredAndWaitingSelectsTheSystem()
{
    Tag* state = fixture.tag(QStringLiteral("systemEventServiceState"));
    QTRY_VERIFY_WITH_TIMEOUT(state->getValue().toInt() >= SystemEventService::WAITING,
                             FacadeFixture::WaitMs);
    const QByteArray select(1, char(SystemEventService::SELECT));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.receivedPayloads(SERV_ID_SYSTEM_EVENT).contains(select),
                             FacadeFixture::WaitMs);
}

void TestOrvaneLink::addressPollWritesTheTags()
{
    Tag* eth0 = fixture.tag(QStringLiteral("eth0ip"));
    Tag* wlan0 = fixture.tag(QStringLiteral("wlan0ip"));
    Tag* cable = fixture.tag(QStringLiteral("g_link_cable"));
    QTRY_COMPARE_WITH_TIMEOUT(eth0->getValue(), QVariant(QStringLiteral("No IP Address")),
                              FacadeFixture::WaitMs);
    QCOMPARE(wlan0->getValue(), QVariant(QStringLiteral("No IP Address")));
    QCOMPARE(cable->getValue().toInt(), 0);

    if (!FacadeFixture::addDummyEth0(QStringLiteral("10.213.7.2/24")))
        QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
    QTRY_COMPARE_WITH_TIMEOUT(eth0->getValue(), QVariant(QStringLiteral("10.213.7.2")),
                              FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cable->getValue().toInt(), 1, FacadeFixture::WaitMs);
    QCOMPARE(wlan0->getValue(), QVariant(QStringLiteral("No IP Address")));

    QVERIFY(FacadeFixture::removeDummyEth0());
    QTRY_COMPARE_WITH_TIMEOUT(eth0->getValue(), QVariant(QStringLiteral("No IP Address")),
                              FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cable->getValue().toInt(), 0, FacadeFixture::WaitMs);
    QVERIFY(!fixture.log->contains(QStringLiteral("not found!")));
}

void TestOrvaneLink::qmlTypesAreUncreatable_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("Defines") << QByteArray("import Zelkora.Defines 1.0\nDefines {}\n");
    QTest::newRow("SystemEvent") << QByteArray("import Zelkora.Services 1.0\nSystemEvent {}\n");
}

void TestOrvaneLink::qmlTypesAreUncreatable()
{
    QFETCH(QByteArray, source);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("file:uncreatable.qml")));
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QStringLiteral("Do not instance!")),
             qPrintable(component.errorString()));
}

void TestOrvaneLink::qmlEnumerationsAreReadable()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\n"
                      "import Zelkora.Defines 1.0\n"
                      "import Zelkora.Services 1.0\n"
                      "QtObject {\n"
                      "  property int alarm: Defines.ALARM\n"
                      "  property int both: Defines.VIBRATE_BOTH\n"
                      "  property int armed: SystemEvent.ARMED_ENABLED\n"
                      "}\n",
                      QUrl(QStringLiteral("file:enumerations.qml")));
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("alarm").toInt(), int(OrvaneLinkDefines::ALARM));
    QCOMPARE(object->property("both").toInt(), int(OrvaneLinkDefines::VIBRATE_BOTH));
    QCOMPARE(object->property("armed").toInt(), int(SystemEventService::ARMED_ENABLED));
}

QTEST_GUILESS_MAIN(TestOrvaneLink)
#include "tst_orvanelink.moc"
