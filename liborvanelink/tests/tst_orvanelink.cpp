#include "facadefixture.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "periodicdatahandler.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QQmlComponent>
#include <QQmlContext>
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
    void cleanupTestCase();

    void constructionOrderInTheLog();
    void facadeTagsExistAndRssiStartsAtOne();
    void deviceHandlersAreOnTheI2cBus();
    void stateIsMirroredAndWaitingSelectsTheSystem();
    void configurationParametersAreRequestedAndFilled_data();
    void configurationParametersAreRequestedAndFilled();
    void applicationsKeysAnswerTheMicrocontroller_data();
    void applicationsKeysAnswerTheMicrocontroller();
    void processDataFlowsBothWays();
    void remoteIdChangeReachesTheGLinkHook();
    void periodicDataHandlerIsBuiltBeforeTheServiceThread();
    void notificationsAreStoredAndReEmitted_data();
    void notificationsAreStoredAndReEmitted();
    void acknowledgementReachesTheMicrocontroller();
    void withdrawalRemovesTheStoredEntryAndThePopup();
    void buzzerAndVibrationReachTheMicrocontroller();
    void stopButtonStopsAnArmedRemote();
    void wifiIsSetUpFromTheApplicationsKeys();
    void addressPollWritesTheTags();
    void qmlTypesAreUncreatable_data();
    void qmlTypesAreUncreatable();
    void qmlEnumerationsAreReadable();
    void qmlReadsTagsThroughTheFacade();

private:
    void waitForSelected();
    NotificationStorageElement* storedEntry(int reference) const;

    FacadeFixture fixture;
    QVariant rssiAfterConstruction;
    // Every value the state tag took, recorded from construction on.
    std::unique_ptr<QSignalSpy> stateValues;
};

void TestOrvaneLink::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    QVERIFY(fixture.startNetworkManager());
    fixture.construct();
    rssiAfterConstruction = fixture.tag(QStringLiteral("g_link_rssi"))->getValue();
    // The facade's state changes arrive queued: nothing is lost before this.
    stateValues = std::make_unique<QSignalSpy>(
        fixture.tag(QStringLiteral("systemEventServiceState")), &Tag::valueUpdated);
}

void TestOrvaneLink::waitForSelected()
{
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(),
        int(SystemEventService::SELECTED), FacadeFixture::WaitMs);
}

NotificationStorageElement* TestOrvaneLink::storedEntry(int reference) const
{
    for (QObject* object : fixture.link->getNotificationStore()->getNotificationsQML()) {
        auto* entry = qobject_cast<NotificationStorageElement*>(object);
        if (entry && entry->getReference() == reference)
            return entry;
    }
    return nullptr;
}

void TestOrvaneLink::constructionOrderInTheLog()
{
    // Stores, then the device threads, then the service thread's stack
    // (waited for), then the request for the configuration parameters.
    const QStringList steps {
        QStringLiteral(
            "-------------------- OrvaneLink launched by \"Control App\" --------------------"),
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

void TestOrvaneLink::deviceHandlersAreOnTheI2cBus()
{
    // The battery and backlight handlers create their tags and talk to their
    // chips through the one bus worker on "/dev/i2c-2".
    QVERIFY(fixture.tag(QStringLiteral("bat_cap")));
    QVERIFY(fixture.tag(QStringLiteral("backlightIntensity")));
    const auto busSaw = [this](const QString& chip) {
        for (const QString& line : fixture.bus->logLines())
            if (line.contains(chip))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(busSaw(QStringLiteral(" 0x0b ")), FacadeFixture::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(busSaw(QStringLiteral(" 0x2d ")), FacadeFixture::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(busSaw(QStringLiteral(" 0x44 ")), FacadeFixture::WaitMs);
}

void TestOrvaneLink::stateIsMirroredAndWaitingSelectsTheSystem()
{
    waitForSelected();
    // WAITING, then SELECTED after the facade's SELECT was answered.
    QVERIFY(stateValues->size() >= 2);
    QCOMPARE(stateValues->at(0).at(0).toInt(), int(SystemEventService::WAITING));
    QCOMPARE(stateValues->at(1).at(0).toInt(), int(SystemEventService::SELECTED));
    QCOMPARE(fixture.eventCount(McuSystemEventService::Select), 1);
}

void TestOrvaneLink::configurationParametersAreRequestedAndFilled_data()
{
    QTest::addColumn<QString>("tagName");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("software version, three numbers") << "rc_sw_rev" << QVariant("1.2.4");
    QTest::newRow("software version, two numbers") << "ec_sw_rev" << QVariant("2.5");
    QTest::newRow("hardware id") << "hw_id" << QVariant(4660);
    QTest::newRow("remote unit id") << "ru_id" << QVariant(42);
    QTest::newRow("last in the table") << "encoder_id" << QVariant(0x31);
}

void TestOrvaneLink::configurationParametersAreRequestedAndFilled()
{
    QFETCH(QString, tagName);
    QFETCH(QVariant, value);
    McuConfigurationService* configuration = fixture.firmware->configuration();
    // A request the link lost on a loaded machine is asked again, so a name
    // may come twice; all 19 come, the software version first.
    const auto requestNames = [&] {
        return fixture.inSimulator([configuration] { return configuration->requestNames(); });
    };
    const auto distinctNames = [&] {
        const QStringList names = requestNames();
        return QSet<QString>(names.begin(), names.end()).size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(distinctNames(), 19, FacadeFixture::WaitMs);
    QCOMPARE(requestNames().first(), QStringLiteral("RCSR"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(tagName)->getValue().toString(), value.toString(),
                              FacadeFixture::WaitMs);
}

void TestOrvaneLink::applicationsKeysAnswerTheMicrocontroller_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("base unit id from keys.csv") << "BUID" << QByteArray::fromHex("0c000000");
    QTest::newRow("fallback mode from app.csv") << "GFBM" << QByteArray::fromHex("02000000");
    QTest::newRow("unknown key") << "ZZZZ" << QByteArray::fromHex("ffffffff");
}

void TestOrvaneLink::applicationsKeysAnswerTheMicrocontroller()
{
    // The running application was handed to the configuration service.
    QFETCH(QString, key);
    QFETCH(QByteArray, answer);
    McuConfigurationService* configuration = fixture.firmware->configuration();
    const auto answered = [&](QByteArray* value) {
        const auto answers
            = fixture.inSimulator([configuration] { return configuration->keyAnswers(); });
        for (const McuConfigurationService::KeyAnswer& entry : answers) {
            if (entry.name == key) {
                *value = entry.value;
                return true;
            }
        }
        return false;
    };
    fixture.inSimulator([&] { configuration->requestKey(key); });
    QByteArray value;
    QTRY_VERIFY_WITH_TIMEOUT(answered(&value), FacadeFixture::WaitMs);
    QCOMPARE(value.toHex(), answer.toHex());
}

void TestOrvaneLink::processDataFlowsBothWays()
{
    QVERIFY(fixture.sendProcessValue(QStringLiteral("joystick_02"), -321));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("joystick_02"))->getValue().toInt(), -321,
                              FacadeFixture::WaitMs);

    // The battery handler reads the simulated fuel gauge; its charge goes out
    // in the library's 500 ms process message.
    Tag* battery = fixture.tag(QStringLiteral("ru_battery"));
    QTRY_VERIFY_WITH_TIMEOUT(battery->getValue().toInt() > 0, FacadeFixture::WaitMs);
    const qint64 charge = battery->getValue().toInt();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.outputs().isEmpty()
                                 && fixture.outputs().last().number(QStringLiteral("ru_battery"))
                                     == charge,
                             FacadeFixture::WaitMs);
    QVERIFY(fixture.outputs().last().fitsLayout);
}

void TestOrvaneLink::remoteIdChangeReachesTheGLinkHook()
{
    QVERIFY(fixture.sendProcessValue(QStringLiteral("ru_identity"), 0xBEEF));
    // The controller is built and started: no base unit listens here, so
    // its first connection attempt fails and reports the link down.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log->contains(QStringLiteral("RGP: G_LINK_DOWN")),
                             FacadeFixture::WaitMs);
}

void TestOrvaneLink::periodicDataHandlerIsBuiltBeforeTheServiceThread()
{
    // After the tag tables and the device threads, before the service layer.
    const int tables = fixture.logIndex(QStringLiteral("config/EGOutputTags.csv"));
    const int touch = fixture.logIndex(QStringLiteral("TouchMode 1"), tables + 1);
    const int handlerLine = fixture.logIndex(
        QStringLiteral("PeriodicDataHandler: 6 EC and 6 EG output tags"), touch + 1);
    QVERIFY(tables >= 0 && touch > tables);
    QVERIFY(handlerLine > touch);
    QVERIFY(fixture.logIndex(QStringLiteral("State: NO_RI_Link"), handlerLine + 1) > handlerLine);

    auto* handler = fixture.link->findChild<PeriodicDataHandler*>();
    QVERIFY(handler);
    QCOMPARE(handler->parent(), fixture.link);
    QCOMPARE(handler->thread(), fixture.link->thread());

    // Bodies reach it queued, as from the G-link controller's thread, and
    // land in the facade's tags.
    QVERIFY(QMetaObject::invokeMethod(handler, "recvPeriodicData", Qt::QueuedConnection,
                                      Q_ARG(QByteArray, QByteArray::fromHex("00d3ff"))));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("boom_angle"))->getValue(), QVariant(-45),
                              FacadeFixture::WaitMs);
}

void TestOrvaneLink::notificationsAreStoredAndReEmitted_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("text");
    QTest::newRow("popup alarm") << true << 7 << int(NTFY_ID_STOP_ACTIVE)
                                 << int(OrvaneLinkDefines::ALARM) << QStringLiteral("Stopp aktiv");
    QTest::newRow("plain warning")
        << false << 8 << int(NTFY_ID_RU_DROP_DETECTED) << int(OrvaneLinkDefines::WARNING)
        << QStringLiteral("Drop detected");
    QTest::newRow("plain info, highest reference")
        << false << 65535 << int(NTFY_ID_ARMED_OK) << int(OrvaneLinkDefines::INFO)
        << QStringLiteral("Armed");
}

void TestOrvaneLink::notificationsAreStoredAndReEmitted()
{
    QFETCH(bool, popup);
    QFETCH(int, reference);
    QFETCH(int, kind);
    QFETCH(int, severity);
    QFETCH(QString, text);
    QSignalSpy plain(fixture.link, &OrvaneLink::newNotification);
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    fixture.inSimulator([&] {
        fixture.notifications->sendNotification(quint16(reference), quint16(kind), popup,
                                                quint8(severity), text);
    });

    QSignalSpy& expected = popup ? popups : plain;
    QTRY_COMPARE_WITH_TIMEOUT(expected.size(), 1, FacadeFixture::WaitMs);
    QCOMPARE((popup ? plain : popups).size(), 0);
    const QList<QVariant> arguments = expected.first();
    QCOMPARE(arguments.at(0).toString(), text);
    QCOMPARE(int(arguments.at(1).value<NOTIFICATION_ID_T>()), kind);
    QCOMPARE(arguments.at(2).toInt(), reference);
    QCOMPARE(int(arguments.at(3).value<quint8>()), severity);

    // Stored before it was re-emitted.
    NotificationStorageElement* entry = storedEntry(reference);
    QVERIFY(entry);
    QCOMPARE(entry->getMessage(), text);
    QCOMPARE(entry->getPopup(), popup);
    QCOMPARE(int(entry->getId()), kind);
    QCOMPARE(int(entry->getSeverity()), severity);
    QVERIFY(!entry->getAcked());
}

void TestOrvaneLink::acknowledgementReachesTheMicrocontroller()
{
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    fixture.inSimulator([&] {
        fixture.notifications->sendNotification(21, NTFY_ID_ARM_FAIL_DROP, true,
                                                McuNotificationService::SeverityWarning,
                                                QStringLiteral("Arming refused"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(popups.size(), 1, FacadeFixture::WaitMs);

    fixture.link->ackNotificationSlot(21);
    QVERIFY(storedEntry(21)->getAcked());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.acknowledgements().contains(21), FacadeFixture::WaitMs);

    // QML popups emit the facade's signal themselves.
    emit fixture.link->ackNotification(22);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.acknowledgements().contains(22), FacadeFixture::WaitMs);
}

void TestOrvaneLink::withdrawalRemovesTheStoredEntryAndThePopup()
{
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    QSignalSpy removed(fixture.link, &OrvaneLink::removePopupNotification);
    fixture.inSimulator([&] {
        fixture.notifications->sendNotification(31, NTFY_ID_RU_SHOCK_DETECTED, true,
                                                McuNotificationService::SeverityAlarm,
                                                QStringLiteral("Shock"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(popups.size(), 1, FacadeFixture::WaitMs);
    QVERIFY(storedEntry(31));

    fixture.inSimulator([&] { fixture.notifications->sendWithdrawal(31); });
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, FacadeFixture::WaitMs);
    QCOMPARE(removed.first().at(0).toInt(), 31);
    QTRY_VERIFY_WITH_TIMEOUT(!storedEntry(31), FacadeFixture::WaitMs);
}

void TestOrvaneLink::buzzerAndVibrationReachTheMicrocontroller()
{
    fixture.inSimulator([&] { fixture.notifications->clearRecords(); });
    emit fixture.link->buzzer(2, true);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.audibles().size(), 1, FacadeFixture::WaitMs);
    emit fixture.link->vibrate(3, OrvaneLinkDefines::VIBRATE_RIGHT, false);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.audibles().size(), 2, FacadeFixture::WaitMs);

    const McuNotificationService::Audible buzz = fixture.audibles().at(0);
    QCOMPARE(buzz.buzzer, quint8(102));
    QCOMPARE(buzz.left, quint8(0));
    QCOMPARE(buzz.right, quint8(0));
    const McuNotificationService::Audible vibration = fixture.audibles().at(1);
    QCOMPARE(vibration.right, quint8(3));
    QCOMPARE(vibration.left, quint8(0));
    QCOMPARE(vibration.buzzer, quint8(0));
}

void TestOrvaneLink::stopButtonStopsAnArmedRemote()
{
    Tag* state = fixture.tag(QStringLiteral("systemEventServiceState"));
    waitForSelected();
    fixture.link->arm();
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::ARMED_ENABLED),
                              FacadeFixture::WaitMs);

    // The button pulls its line low: "0" is pressed.
    QVERIFY(fixture.gpio->press());
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::STOP),
                              FacadeFixture::WaitMs);
    QVERIFY(fixture.gpio->release());
    // Back to SELECTED one second after the stop.
    QTRY_COMPARE_WITH_TIMEOUT(state->getValue().toInt(), int(SystemEventService::SELECTED),
                              FacadeFixture::WaitMs);
}

void TestOrvaneLink::wifiIsSetUpFromTheApplicationsKeys()
{
    // SID1 and WPA1 of the application's "app.csv" go into profile "wlan0",
    // which is activated again, from the WiFi thread.
    NmModel& model = fixture.networkManager->model();
    QTRY_VERIFY_WITH_TIMEOUT(!model.calls(QStringLiteral("ActivateConnection")).isEmpty(),
                             FacadeFixture::WaitMs);
    bool found = false;
    for (const NmModel::Profile& profile : model.profiles()) {
        if (profile.settings.value(QStringLiteral("connection")).value(QStringLiteral("id"))
            != QLatin1String("wlan0"))
            continue;
        found = true;
        QCOMPARE(profile.settings.value(QStringLiteral("802-11-wireless"))
                     .value(QStringLiteral("ssid"))
                     .toByteArray(),
                 QByteArray("orvane-test"));
        QCOMPARE(profile.settings.value(QStringLiteral("802-11-wireless-security"))
                     .value(QStringLiteral("psk"))
                     .toString(),
                 QStringLiteral("test-passphrase"));
    }
    QVERIFY(found);
    // The strength poll runs in the same thread.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.tag(QStringLiteral("g_link_rssi"))->getValue().toInt(), 73,
                              FacadeFixture::WaitMs);
    QVERIFY(!fixture.log->contains(QStringLiteral("test-passphrase")));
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

    if (!DummyEth0::add(QStringLiteral("10.213.7.2/24")))
        QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
    QTRY_COMPARE_WITH_TIMEOUT(eth0->getValue(), QVariant(QStringLiteral("10.213.7.2")),
                              FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cable->getValue().toInt(), 1, FacadeFixture::WaitMs);
    QCOMPARE(wlan0->getValue(), QVariant(QStringLiteral("No IP Address")));

    QVERIFY(DummyEth0::remove());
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

void TestOrvaneLink::qmlReadsTagsThroughTheFacade()
{
    // The stores and tags are registered by interface name only; QML still
    // reaches them through the facade's property and invokable methods.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("orvaneLink"), fixture.link);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\n"
                      "QtObject {\n"
                      "  property string label: orvaneLink.tags.get('tagDataValid').getLabel()\n"
                      "  property int size: orvaneLink.getTags().size()\n"
                      "  property bool missing: orvaneLink.tags.get('no_such_tag') === null\n"
                      "}\n",
                      QUrl(QStringLiteral("file:tags.qml")));
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("label").toString(), QStringLiteral("Tag data valid"));
    QCOMPARE(object->property("size").toInt(), fixture.link->getTags()->size());
    QVERIFY(object->property("missing").toBool());
}

void TestOrvaneLink::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLink)
#include "tst_orvanelink.moc"
