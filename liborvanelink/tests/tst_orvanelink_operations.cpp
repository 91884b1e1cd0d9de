#include "app.h"
#include "appdatabase.h"
#include "backlighthandler.h"
#include "facadefixture.h"
#include "launcherclient.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "systemeventservice.h"
#include "testmain.h"
#include "user.h"
#include "userdatabase.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

namespace {
// Sent through the facade's launcher client after an operation: it arrives
// behind everything the operation sent, since both share one socket.
const QByteArray Marker("notify");
const QString LedTag = QStringLiteral("led_control_1_to_8");
} // namespace

// The facade's operations in a control-system application, against the
// microcontroller simulator on the tty and a stand-in launcher listening as
// "KRLauncher" in the test's own TMPDIR. No G-link controller exists here.
class TestOrvaneLinkOperations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void heartbeatIsEchoedBeforeItIsPassedOn();
    void unknownApplicationIsNotStarted();
    void passwordOfTheApplicationIsChecked_data();
    void passwordOfTheApplicationIsChecked();
    void startedApplicationGetsTheConfigurationServiceFirst();
    void armWithoutGLinkControllerReachesTheStateMachine();
    void closingUnselectsTheSystemAndAsksTheLauncher();
    void logOutWithNobodyLoggedIn();
    void unknownUserIsNotLoggedIn();
    void userLogsInAndOut();
    void ledValuesAreTheLedTagsBytes();
    void ledNumbersOutsideTheBytesAreRefused_data();
    void ledNumbersOutsideTheBytesAreRefused();
    void buzzerAndVibrationSlotsReachTheMicrocontroller_data();
    void buzzerAndVibrationSlotsReachTheMicrocontroller();
    void commandsToTheBaseUnitAreOneToSixteenBytes_data();
    void commandsToTheBaseUnitAreOneToSixteenBytes();
    void receivedCommandIsPassedOnAsTextAndBytes_data();
    void receivedCommandIsPassedOnAsTextAndBytes();
    void localNoticeIsStoredAndEmittedWithReferenceMinusOne_data();
    void localNoticeIsStoredAndEmittedWithReferenceMinusOne();
    void touchModeReachesTheTouchController();
    void gettersGiveTheLibrarysObjects();
    void qmlParameterNames_data();
    void qmlParameterNames();
    void qmlStartsAnApplicationWithOneArgument();

private:
    LauncherClient* client() const { return fixture.link->findChild<LauncherClient*>(); }
    // What the facade sent to the launcher since the last call.
    QByteArray sentToLauncher();
    // The answer to a key request made now by the microcontroller.
    QByteArray keyAnswer(const QString& key);
    void waitForState(SystemEventService::States state);
    NotificationStorageElement* storedEntry(int reference) const;
    App* application(const QString& key) const;

    FacadeFixture fixture;
};

void TestOrvaneLinkOperations::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    waitForState(SystemEventService::SELECTED);
}

QByteArray TestOrvaneLinkOperations::sentToLauncher()
{
    client()->sendMessage(QString::fromLatin1(Marker));
    if (!QTest::qWaitFor([this] { return fixture.launcherBytes.endsWith(Marker); },
                         FacadeFixture::WaitMs))
        return QByteArray("<marker not received>");
    QByteArray sent = fixture.launcherBytes;
    sent.chop(Marker.size());
    fixture.launcherBytes.clear();
    return sent;
}

QByteArray TestOrvaneLinkOperations::keyAnswer(const QString& key)
{
    McuConfigurationService* configuration = fixture.firmware->configuration();
    const auto answers
        = [&] { return fixture.inSimulator([&] { return configuration->keyAnswers(); }); };
    const int before = answers().size();
    fixture.inSimulator([&] { configuration->requestKey(key); });
    // Other answers may arrive meanwhile (a late one to an earlier request):
    // wait for the first answer to this key after the request.
    QByteArray value;
    const auto answered = [&] {
        const QVector<McuConfigurationService::KeyAnswer> received = answers();
        for (int i = before; i < received.size(); ++i) {
            if (received.at(i).name == key) {
                value = received.at(i).value;
                return true;
            }
        }
        return false;
    };
    if (!QTest::qWaitFor(answered, FacadeFixture::WaitMs))
        return QByteArray("<no answer>");
    return value;
}

void TestOrvaneLinkOperations::waitForState(SystemEventService::States state)
{
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(), int(state),
        FacadeFixture::WaitMs);
}

NotificationStorageElement* TestOrvaneLinkOperations::storedEntry(int reference) const
{
    // Newest first.
    for (QObject* object : fixture.link->getNotificationStore()->getNotificationsQML()) {
        auto* entry = qobject_cast<NotificationStorageElement*>(object);
        if (entry && entry->getReference() == reference)
            return entry;
    }
    return nullptr;
}

App* TestOrvaneLinkOperations::application(const QString& key) const
{
    return qobject_cast<App*>(fixture.link->getApps()->get(key));
}

void TestOrvaneLinkOperations::heartbeatIsEchoedBeforeItIsPassedOn()
{
    fixture.launcherBytes.clear();
    QByteArray echoedWhenPassedOn;
    QSignalSpy received(client(), &LauncherClient::messageReceived);
    QObject context;
    connect(client(), &LauncherClient::messageReceived, &context, [&] {
        if (fixture.launcherBytes.isEmpty())
            fixture.launcherSocket->waitForReadyRead(FacadeFixture::WaitMs);
        echoedWhenPassedOn = fixture.launcherBytes;
    });
    fixture.launcherSocket->write("heartbeat");
    fixture.launcherSocket->flush();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, FacadeFixture::WaitMs);
    QCOMPARE(received.first(), (QList<QVariant> { QStringLiteral("heartbeat"), QString() }));
    QCOMPARE(echoedWhenPassedOn, QByteArray("heartbeat"));
    QCOMPARE(sentToLauncher(), QByteArray("heartbeat"));
}

void TestOrvaneLinkOperations::unknownApplicationIsNotStarted()
{
    QStringList emitted;
    QObject context;
    connect(fixture.link, &OrvaneLink::appStarting, &context, [&] { emitted << "appStarting"; });
    connect(fixture.link, &OrvaneLink::appStartFailed, &context,
            [&] { emitted << "appStartFailed"; });
    fixture.link->startApp(QStringLiteral("nosuchapp"));
    QCOMPARE(emitted, (QStringList { "appStarting", "appStartFailed" }));
    QVERIFY(fixture.log->contains(
        QStringLiteral("orvaneLink::startApp: The application \"nosuchapp\" don't exists.")));
    QCOMPARE(sentToLauncher(), QByteArray());
}

void TestOrvaneLinkOperations::passwordOfTheApplicationIsChecked_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("started");
    QTest::newRow("no password given") << QString() << false;
    QTest::newRow("wrong password") << QStringLiteral("plain-7") << false;
    QTest::newRow("password with a blank more") << QStringLiteral("Plain-7 ") << false;
    QTest::newRow("right password") << QStringLiteral("Plain-7") << true;
}

void TestOrvaneLinkOperations::passwordOfTheApplicationIsChecked()
{
    QFETCH(QString, given);
    QFETCH(bool, started);
    App* plain = application(QStringLiteral("plainapp"));
    QVERIFY(plain);
    plain->setPassword(QStringLiteral("Plain-7"));
    QSignalSpy failed(fixture.link, &OrvaneLink::appStartFailed);
    fixture.log->clear();

    fixture.link->startApp(QStringLiteral("plainapp"), given);
    const QByteArray sent = sentToLauncher();
    plain->setPassword(QString());
    // The configuration service gets the running application back.
    if (started)
        fixture.link->startApp(QStringLiteral("controlapp"));
    QCOMPARE(sentToLauncher().startsWith("appStart "), started);

    QCOMPARE(failed.size(), started ? 0 : 1);
    QCOMPARE(sent.startsWith("appStart "), started);
    QCOMPARE(fixture.log->contains(QStringLiteral(
                 "orvaneLink::startApp: The application requires a password to start. Please "
                 "pass the password as the second argument in startApp( tag, password )")),
             !started);
}

void TestOrvaneLinkOperations::startedApplicationGetsTheConfigurationServiceFirst()
{
    // The microcontroller asks the running application's keys: GFBM is 2 in
    // the control-system application and missing in the plain one.
    QCOMPARE(keyAnswer(QStringLiteral("GFBM")).toHex(), QByteArray("02000000"));
    QSignalSpy starting(fixture.link, &OrvaneLink::appStarting);
    QSignalSpy failed(fixture.link, &OrvaneLink::appStartFailed);

    fixture.link->startApp(QStringLiteral("plainapp"));
    const QString path
        = application(QStringLiteral("plainapp"))->getDirectory() + QStringLiteral("/plainapp");
    QCOMPARE(QFileInfo(path).canonicalFilePath(),
             QFileInfo(fixture.applicationsDir + QStringLiteral("/plainapp/plainapp"))
                 .canonicalFilePath());
    QCOMPARE(sentToLauncher(), "appStart " + path.toUtf8());
    QCOMPARE(starting.size(), 1);
    QCOMPARE(failed.size(), 0);
    QVERIFY(fixture.log->contains("launcing \"" + path + "\""));
    QCOMPARE(keyAnswer(QStringLiteral("GFBM")).toHex(), QByteArray("ffffffff"));

    fixture.link->startApp(QStringLiteral("controlapp"));
    QVERIFY(sentToLauncher().endsWith("/controlapp/controlapp"));
    QCOMPARE(keyAnswer(QStringLiteral("GFBM")).toHex(), QByteArray("02000000"));
}

void TestOrvaneLinkOperations::closingUnselectsTheSystemAndAsksTheLauncher()
{
    waitForState(SystemEventService::SELECTED);
    const int unselects = fixture.eventCount(McuSystemEventService::Unselect);

    fixture.log->clear();
    QSignalSpy sent(fixture.link, &OrvaneLink::appCloseSent);
    fixture.link->closeApp();
    // A second request while the first waits is ignored.
    fixture.link->closeApp();
    QVERIFY(fixture.log->contains(
        QStringLiteral("OrvaneLink::closeApp: already waiting for the UNSELECT, ignored")));
    QVERIFY(sent.wait(FacadeFixture::WaitMs));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sentToLauncher(), QByteArray("appClose"));
    // "appClose" went once the microcontroller had acknowledged the UNSELECT.
    QVERIFY(fixture.log->contains(QStringLiteral("OrvaneLink::closeApp: UNSELECT acknowledged")));
    QCOMPARE(fixture.eventCount(McuSystemEventService::Unselect), unselects + 1);
}

void TestOrvaneLinkOperations::armWithoutGLinkControllerReachesTheStateMachine()
{
    waitForState(SystemEventService::SELECTED);
    const int armRequests = fixture.eventCount(McuSystemEventService::ArmRequest);
    fixture.link->arm();
    waitForState(SystemEventService::ARMED_ENABLED);
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), armRequests + 1);
    fixture.link->disarm();
    waitForState(SystemEventService::SELECTED);
}

void TestOrvaneLinkOperations::logOutWithNobodyLoggedIn()
{
    QVERIFY(!fixture.link->getUsers()->getCurrentUser());
    fixture.link->userLogOut();
    // The bare command: the launcher forgets any user it keeps.
    QCOMPARE(sentToLauncher(), QByteArray("userLogOut"));
    QVERIFY(!fixture.link->getUsers()->getCurrentUser());
}

void TestOrvaneLinkOperations::unknownUserIsNotLoggedIn()
{
    fixture.link->userLogin(QStringLiteral("nobody"));
    QVERIFY(fixture.log->contains(
        QStringLiteral("orvaneLink::loginUser: User \"nobody\" don't exists")));
    QCOMPARE(sentToLauncher(), QByteArray());
    QVERIFY(!fixture.link->getUsers()->getCurrentUser());
}

void TestOrvaneLinkOperations::userLogsInAndOut()
{
    UserDatabase* users = fixture.link->getUsers();
    AppDatabase* all = fixture.link->getApps();
    QCOMPARE(fixture.link->property("apps").value<AppDatabase*>(), all);

    fixture.link->userLogin(QStringLiteral("op2"));
    QCOMPARE(sentToLauncher(), QByteArray("userLogin op2"));
    User* current = users->getCurrentUser();
    QVERIFY(current);
    QCOMPARE(current->getTag(), QStringLiteral("op2"));
    // The logged-in user's applications.
    QCOMPARE(fixture.link->getApps(), current->getApps());
    QVERIFY(fixture.link->getApps() != all);

    fixture.link->userLogOut();
    QCOMPARE(sentToLauncher(), QByteArray("userLogOut op2"));
    QCOMPARE(users->getCurrentUser(), current);

    users->setCurrentUser(nullptr);
    QCOMPARE(fixture.link->getApps(), all);
}

void TestOrvaneLinkOperations::ledValuesAreTheLedTagsBytes()
{
    Tag* leds = fixture.tag(LedTag);
    QCOMPARE(leds->getRawData(), QByteArray(8, '\0'));
    fixture.link->setLedValue(3, 258);
    fixture.link->setLedValue(8, 255);
    fixture.link->setLedValue(1, -1);
    QCOMPARE(fixture.link->getLedValue(3), 2);
    QCOMPARE(fixture.link->getLedValue(8), 255);
    QCOMPARE(fixture.link->getLedValue(1), 255);
    QCOMPARE(fixture.link->getLedValue(2), 0);
    const QByteArray expected = QByteArray::fromHex("ff000200000000ff");
    QCOMPARE(leds->getRawData().toHex(), expected.toHex());

    // The outgoing process data carries them to the microcontroller.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.outputs().isEmpty()
                                 && fixture.outputs().last().fields.value(LedTag) == expected,
                             FacadeFixture::WaitMs);
    QVERIFY(fixture.outputs().last().fitsLayout);
}

void TestOrvaneLinkOperations::ledNumbersOutsideTheBytesAreRefused_data()
{
    QTest::addColumn<int>("ledNo");
    QTest::newRow("zero") << 0;
    QTest::newRow("one past the eighth byte") << 9;
    QTest::newRow("negative") << -1;
    QTest::newRow("largest int") << INT_MAX;
    QTest::newRow("smallest int") << INT_MIN;
}

void TestOrvaneLinkOperations::ledNumbersOutsideTheBytesAreRefused()
{
    QFETCH(int, ledNo);
    Tag* leds = fixture.tag(LedTag);
    const QByteArray before = leds->getRawData();
    QSignalSpy changed(leds, &Tag::valueUpdated);
    fixture.log->clear();
    QCOMPARE(fixture.link->getLedValue(ledNo), -1);
    fixture.link->setLedValue(ledNo, 1);
    QCOMPARE(leds->getRawData(), before);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(fixture.log->count(QStringLiteral("LED number %1 outside 1 to 8").arg(ledNo)), 2);
}

void TestOrvaneLinkOperations::buzzerAndVibrationSlotsReachTheMicrocontroller_data()
{
    QTest::addColumn<bool>("buzz");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("longSignal");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("buzzer");
    QTest::newRow("two long buzzes") << true << 2 << 0 << true << 0 << 0 << 102;
    QTest::newRow("one short buzz") << true << 1 << 0 << false << 0 << 0 << 1;
    QTest::newRow("three short, right motor")
        << false << 3 << int(OrvaneLinkDefines::VIBRATE_RIGHT) << false << 0 << 3 << 0;
    QTest::newRow("two short, left motor")
        << false << 2 << int(OrvaneLinkDefines::VIBRATE_LEFT) << false << 2 << 0 << 0;
    QTest::newRow("one long, both motors")
        << false << 1 << int(OrvaneLinkDefines::VIBRATE_BOTH) << true << 101 << 101 << 0;
}

void TestOrvaneLinkOperations::buzzerAndVibrationSlotsReachTheMicrocontroller()
{
    QFETCH(bool, buzz);
    QFETCH(int, count);
    QFETCH(int, motor);
    QFETCH(bool, longSignal);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, buzzer);
    fixture.inSimulator([&] { fixture.notifications->clearRecords(); });
    if (buzz)
        fixture.link->buzzerSlot(count, longSignal);
    else
        fixture.link->vibrateSlot(count, motor, longSignal);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.audibles().size(), 1, FacadeFixture::WaitMs);
    const McuNotificationService::Audible audible = fixture.audibles().first();
    QCOMPARE(int(audible.left), left);
    QCOMPARE(int(audible.right), right);
    QCOMPARE(int(audible.buzzer), buzzer);
}

void TestOrvaneLinkOperations::commandsToTheBaseUnitAreOneToSixteenBytes_data()
{
    QTest::addColumn<QVariant>("command");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray sixteen = QByteArray::fromHex("00ff0102030405060708090a0b0c0d0e");
    QTest::newRow("bytes: none") << QVariant(QByteArray()) << false << QByteArray();
    QTest::newRow("bytes: one") << QVariant(QByteArray(1, '\0')) << true << QByteArray(1, '\0');
    QTest::newRow("bytes: sixteen, as they are") << QVariant(sixteen) << true << sixteen;
    QTest::newRow("bytes: seventeen") << QVariant(sixteen + 'x') << false << sixteen + 'x';
    QTest::newRow("text: empty") << QVariant(QString()) << false << QByteArray();
    QTest::newRow("text: one letter") << QVariant(QStringLiteral("g")) << true << QByteArray("g");
    QTest::newRow("text: sixteen letters")
        << QVariant(QStringLiteral("abcdefghijklmnop")) << true << QByteArray("abcdefghijklmnop");
    QTest::newRow("text: seventeen letters") << QVariant(QStringLiteral("abcdefghijklmnopq"))
                                             << false << QByteArray("abcdefghijklmnopq");
    const QString eightUmlauts = QString(8, QChar(0xFC));
    QTest::newRow("text: eight two-byte letters, sixteen bytes")
        << QVariant(eightUmlauts) << true << eightUmlauts.toUtf8();
    QTest::newRow("text: nine two-byte letters, eighteen bytes")
        << QVariant(eightUmlauts + QChar(0xFC)) << false << (eightUmlauts + QChar(0xFC)).toUtf8();
    const QString sixteenMixed = QStringLiteral("abcdefghijklmno") + QChar(0x20AC);
    QTest::newRow("text: sixteen characters, eighteen bytes")
        << QVariant(sixteenMixed) << false << sixteenMixed.toUtf8();
}

void TestOrvaneLinkOperations::commandsToTheBaseUnitAreOneToSixteenBytes()
{
    QFETCH(QVariant, command);
    QFETCH(bool, sent);
    QFETCH(QByteArray, bytes);
    QSignalSpy spy(fixture.link, &OrvaneLink::sendCmdSignal);
    fixture.log->clear();
    if (command.type() == QVariant::String)
        fixture.link->sendCmd(command.toString());
    else
        fixture.link->sendCmd(command.toByteArray());

    QCOMPARE(spy.size(), sent ? 1 : 0);
    if (sent)
        QCOMPARE(spy.first().first().toByteArray().toHex(), bytes.toHex());
    const QString refusal
        = QStringLiteral("ERROR: sendCommand invalid data size (%1)").arg(bytes.size());
    QCOMPARE(fixture.log->messages(QtCriticalMsg).contains(refusal), !sent);
}

void TestOrvaneLinkOperations::receivedCommandIsPassedOnAsTextAndBytes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("text, zero byte, more bytes")
        << QByteArray("go\0\x01\xffmore", 9) << QStringLiteral("go");
    QTest::newRow("no zero byte") << QByteArray("start") << QStringLiteral("start");
    QTest::newRow("zero byte first") << QByteArray("\0go", 3) << QString();
    QTest::newRow("UTF-8 text") << QByteArray("Gr\xc3\xbc\xc3\x9f\0x", 8)
                                << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f");
    QTest::newRow("empty body") << QByteArray() << QString();
}

void TestOrvaneLinkOperations::receivedCommandIsPassedOnAsTextAndBytes()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QList<QVariant> emitted;
    QObject context;
    connect(fixture.link, &OrvaneLink::recvCmd, &context,
            [&](const QString& data) { emitted << data; });
    connect(fixture.link, &OrvaneLink::recvBinaryCmd, &context,
            [&](const QByteArray& data) { emitted << data; });
    fixture.link->recvCmdSlot(body);
    QCOMPARE(emitted, (QList<QVariant> { text, body }));
}

void TestOrvaneLinkOperations::localNoticeIsStoredAndEmittedWithReferenceMinusOne_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<int>("severity");
    QTest::newRow("popup warning") << true << int(OrvaneLinkDefines::WARNING);
    QTest::newRow("plain alarm") << false << int(OrvaneLinkDefines::ALARM);
}

void TestOrvaneLinkOperations::localNoticeIsStoredAndEmittedWithReferenceMinusOne()
{
    QFETCH(bool, popup);
    QFETCH(int, severity);
    QSignalSpy plain(fixture.link, &OrvaneLink::newNotification);
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    const QString text = QStringLiteral("Base unit not ready ") + QTest::currentDataTag();
    fixture.link->newLocalNotificationSlot(text, popup,
                                           OrvaneLinkDefines::NotificationSeverity(severity), 0);

    QSignalSpy& expected = popup ? popups : plain;
    QCOMPARE(expected.size(), 1);
    QCOMPARE((popup ? plain : popups).size(), 0);
    const QList<QVariant> arguments = expected.first();
    QCOMPARE(arguments.at(0).toString(), text);
    QCOMPARE(int(arguments.at(1).value<NOTIFICATION_ID_T>()), int(NTFY_ID_GENERIC));
    QCOMPARE(arguments.at(2).toInt(), -1);
    QCOMPARE(int(arguments.at(3).value<quint8>()), severity);
    NotificationStorageElement* entry = storedEntry(-1);
    QVERIFY(entry);
    QCOMPARE(entry->getMessage(), text);
    QCOMPARE(entry->getPopup(), popup);
    QCOMPARE(int(entry->getId()), int(NTFY_ID_GENERIC));
}

void TestOrvaneLinkOperations::touchModeReachesTheTouchController()
{
    Tag* mode = fixture.tag(QStringLiteral("touch_mode"));
    QVERIFY(mode);
    fixture.link->setTouchMode(2);
    QTRY_COMPARE_WITH_TIMEOUT(mode->getValue().toInt(), 2, FacadeFixture::WaitMs);
    fixture.link->setTouchMode(1);
    QTRY_COMPARE_WITH_TIMEOUT(mode->getValue().toInt(), 1, FacadeFixture::WaitMs);
}

void TestOrvaneLinkOperations::gettersGiveTheLibrarysObjects()
{
    OrvaneLink* link = fixture.link;
    QVERIFY(link->getUsers());
    QCOMPARE(link->getUsers(), link->findChild<UserDatabase*>());
    QVERIFY(link->getUsers()->getUser(QStringLiteral("op1")));
    QVERIFY(link->getBacklightHandler());
    QCOMPARE(link->getBacklightHandler(), link->findChild<BacklightHandler*>());
    QCOMPARE(link->getNotificationStore(), link->findChild<NotificationStorage*>());
    QCOMPARE(link->property("tags").value<TagDatabase*>(), link->getTags());
}

void TestOrvaneLinkOperations::qmlParameterNames_data()
{
    // QML handlers read signal arguments by these names.
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArrayList>("names");
    const QByteArrayList notification { "message", "id", "reference", "severity" };
    QTest::newRow("ackNotification")
        << QByteArray("ackNotification(int)") << QByteArrayList { "reference" };
    QTest::newRow("newNotification")
        << QByteArray("newNotification(QString,NOTIFICATION_ID_T,int,quint8)") << notification;
    QTest::newRow("newPopupNotification")
        << QByteArray("newPopupNotification(QString,NOTIFICATION_ID_T,int,quint8)") << notification;
    QTest::newRow("removePopupNotification")
        << QByteArray("removePopupNotification(int)") << QByteArrayList { "reference" };
    QTest::newRow("vibrate") << QByteArray("vibrate(int,int,bool)")
                             << QByteArrayList { "numOfVibrations", "whichMotor", "longSignal" };
    QTest::newRow("buzzer") << QByteArray("buzzer(int,bool)")
                            << QByteArrayList { "numOfBuzzes", "longSignal" };
    QTest::newRow("sendCmdSignal")
        << QByteArray("sendCmdSignal(QByteArray)") << QByteArrayList { "data" };
    QTest::newRow("recvCmd") << QByteArray("recvCmd(QString)") << QByteArrayList { "data" };
    QTest::newRow("recvBinaryCmd")
        << QByteArray("recvBinaryCmd(QByteArray)") << QByteArrayList { "data" };
    QTest::newRow("startApp") << QByteArray("startApp(QString,QString)")
                              << QByteArrayList { "tag", "password" };
    QTest::newRow("setLedValue") << QByteArray("setLedValue(int,int)")
                                 << QByteArrayList { "ledNo", "value" };
    QTest::newRow("newLocalNotificationSlot")
        << QByteArray("newLocalNotificationSlot(QString,bool,OrvaneLinkDefines::"
                      "NotificationSeverity,int)")
        << QByteArrayList { "message", "popup", "severity", "reference" };
}

void TestOrvaneLinkOperations::qmlParameterNames()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArrayList, names);
    const QMetaObject* meta = fixture.link->metaObject();
    const int index = meta->indexOfMethod(signature.constData());
    QVERIFY2(index >= 0, signature.constData());
    QCOMPARE(meta->method(index).parameterNames(), names);
}

void TestOrvaneLinkOperations::qmlStartsAnApplicationWithOneArgument()
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("orvaneLink"), fixture.link);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\n"
                      "QtObject {\n"
                      "  property int applications: orvaneLink.apps.size()\n"
                      "  Component.onCompleted: orvaneLink.startApp('nosuchapp')\n"
                      "}\n",
                      QUrl(QStringLiteral("file:startapp.qml")));
    QSignalSpy failed(fixture.link, &OrvaneLink::appStartFailed);
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("applications").toInt(), fixture.link->getApps()->size());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(sentToLauncher(), QByteArray());
}

void TestOrvaneLinkOperations::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLinkOperations)
#include "tst_orvanelink_operations.moc"
