// The message layer of the JSON push interface on a facade over the
// simulators, without any transport: pushes, their counter and triggers,
// and the events carried out on the unit.
#include "facadefixture.h"
#include "orvanelinkjsoninterface.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
constexpr unsigned NeverMs = 3600 * 1000;
// A tag of the test's own: no peer writes it, so it changes only when a
// test sets it.
const QString TestTag = QStringLiteral("json_test_value");
const QString QuietTag = QStringLiteral("json_test_quiet");

QJsonObject jsonOf(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

QByteArray setTag(const QByteArray& name, const QByteArray& value)
{
    return R"({"msgtype":"event","event":{"eventName":"settag","name":")" + name + R"(","value":)"
        + value + "}}";
}
} // namespace

class TestJsonInterface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { fixture.stopLogCapture(); }
    void counterSharedByEveryInstanceAndWraps();
    void unknownTagRefused();
    void tagListedTwiceGivesOneMemberTwoPushes();
    void triggeredPushRestartsTheTimer();
    void notificationsAndCommands();
    void setLed_data();
    void setLed();
    void refusedEventsChangeNothing_data();
    void refusedEventsChangeNothing();
    void armNeedsJoysticksAtRest();

private:
    FacadeFixture fixture;
};

void TestJsonInterface::initTestCase()
{
    // No transport: nothing else pushes through the shared counter.
    QVERIFY(fixture.install(QStringLiteral("controlapp"), [](const QString& applications) {
        return QFile::remove(applications + QStringLiteral("/controlapp/config/webservices.cfg"));
    }));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    fixture.link->getTags()->append(new Tag(TestTag, fixture.link->getTags()));
    fixture.link->getTags()->append(new Tag(QuietTag, fixture.link->getTags()));
}

void TestJsonInterface::counterSharedByEveryInstanceAndWraps()
{
    OrvaneLinkJsonInterface first(fixture.link, NeverMs);
    OrvaneLinkJsonInterface second(fixture.link, NeverMs);
    QSignalSpy fromFirst(&first, &OrvaneLinkJsonInterface::sendMessage);
    QSignalSpy fromSecond(&second, &OrvaneLinkJsonInterface::sendMessage);
    QVector<int> counters;
    for (int i = 0; i < 300; ++i) {
        QSignalSpy& spy = i % 2 ? fromSecond : fromFirst;
        (i % 2 ? second : first).sendProcessData();
        QCOMPARE(spy.size(), 1);
        const QJsonObject push = jsonOf(spy.takeFirst().at(0));
        QCOMPARE(push.value("msgtype").toString(), QStringLiteral("processdata"));
        QCOMPARE(push.value("trigger").toString(), QStringLiteral("?"));
        counters.append(push.value("counter").toInt());
    }
    // The process's first push counts 1; after 255 comes 0.
    for (int i = 0; i < counters.size(); ++i)
        QCOMPARE(counters.at(i), (i + 1) % 256);
}

void TestJsonInterface::unknownTagRefused()
{
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    QVERIFY(!layer.addPeriodicData(QStringLiteral("no_such_tag"), true));
    QVERIFY(fixture.log->contains(
        QStringLiteral("OrvaneLinkJsonHandler: Unknown periodic tag \"no_such_tag\"")));
    QSignalSpy pushes(&layer, &OrvaneLinkJsonInterface::sendMessage);
    layer.sendProcessData();
    QCOMPARE(jsonOf(pushes.at(0).at(0)).value("payload").toObject(), QJsonObject());
}

void TestJsonInterface::tagListedTwiceGivesOneMemberTwoPushes()
{
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    QVERIFY(layer.addPeriodicData(TestTag, true));
    QVERIFY(layer.addPeriodicData(TestTag, true));
    QSignalSpy pushes(&layer, &OrvaneLinkJsonInterface::sendMessage);
    fixture.tag(TestTag)->setValue(QVariant(4711));
    QTRY_COMPARE_WITH_TIMEOUT(pushes.size(), 2, FacadeFixture::WaitMs);
    for (const QList<QVariant>& push : qAsConst(pushes)) {
        const QJsonObject message = jsonOf(push.at(0));
        QCOMPARE(message.value("trigger").toString(), TestTag);
        const QJsonObject payload = message.value("payload").toObject();
        QCOMPARE(payload.keys(), QStringList { TestTag });
        QCOMPARE(payload.value(TestTag).toInt(), 4711);
    }
}

void TestJsonInterface::triggeredPushRestartsTheTimer()
{
    constexpr unsigned IntervalMs = 600;
    OrvaneLinkJsonInterface layer(fixture.link, IntervalMs);
    QVERIFY(layer.addPeriodicData(TestTag, true));
    QVERIFY(layer.addPeriodicData(QuietTag, false));
    // Each push with the time it was sent.
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, QJsonObject>> pushes;
    connect(&layer, &OrvaneLinkJsonInterface::sendMessage, this, [&](const QString& text) {
        pushes.append({ clock.elapsed(), jsonOf(text) });
    });
    QTRY_COMPARE_WITH_TIMEOUT(pushes.size(), 1, FacadeFixture::WaitMs);
    QCOMPARE(pushes.at(0).second.value("trigger").toString(), QStringLiteral("periodicupdate"));

    // A tag without trigger pushes nothing when it changes.
    fixture.tag(QuietTag)->setValue(QVariant(3));
    fixture.tag(TestTag)->setValue(QVariant(815));
    QTRY_COMPARE_WITH_TIMEOUT(pushes.size(), 3, FacadeFixture::WaitMs);
    const QJsonObject triggered = pushes.at(1).second;
    QCOMPARE(triggered.value("trigger").toString(), TestTag);
    QCOMPARE(triggered.value("payload").toObject().value(QuietTag).toInt(), 3);
    QCOMPARE(pushes.at(2).second.value("trigger").toString(), QStringLiteral("periodicupdate"));
    // A lower bound only: the timer may run late, never early (coarse timers
    // fire up to 5 % early).
    const qint64 gap = pushes.at(2).first - pushes.at(1).first;
    QVERIFY2(gap >= IntervalMs * 95 / 100, qPrintable(QString::number(gap)));
}

void TestJsonInterface::notificationsAndCommands()
{
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    QSignalSpy sent(&layer, &OrvaneLinkJsonInterface::sendMessage);
    emit fixture.link->newNotification(QStringLiteral("Oil low"), NOTIFICATION_ID_T(5), 12, 1);
    emit fixture.link->newPopupNotification(QStringLiteral("Stop"), NOTIFICATION_ID_T(6), 13, 2);
    emit fixture.link->recvCmd(QStringLiteral("start pump"));
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).at(0).toString(),
             QStringLiteral(R"({"msgtype":"event","notification":{"id":5,"message":"Oil low",)"
                            R"("popup":false,"reference":12,"severity":1}})"));
    QCOMPARE(jsonOf(sent.at(1).at(0)).value("notification").toObject().value("popup").toBool(),
             true);
    QCOMPARE(sent.at(2).at(0).toString(),
             QStringLiteral(R"({"msgtype":"event","recvcmd":{"cmd":"start pump"}})"));
}

void TestJsonInterface::setLed_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("led");
    QTest::addColumn<int>("expected");
    QTest::newRow("led3 255") << QByteArray("led3") << QByteArray(R"("255")") << 3 << 255;
    QTest::newRow("led3 300 clamped") << QByteArray("led3") << QByteArray(R"("300")") << 3 << 255;
    QTest::newRow("led1 7") << QByteArray("led1") << QByteArray(R"("7")") << 1 << 7;
    QTest::newRow("led8 -3 clamped") << QByteArray("led8") << QByteArray(R"("-3")") << 8 << 0;
}

void TestJsonInterface::setLed()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(int, led);
    QFETCH(int, expected);
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    fixture.link->setLedValue(led, 99);
    QCOMPARE(layer.processMessage(QString::fromUtf8(setTag(name, value))), QByteArray());
    QCOMPARE(fixture.link->getLedValue(led), expected);
}

void TestJsonInterface::refusedEventsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("led3 abc") << setTag(
        "led3", R"("abc")") << "Failed to parse settag event - value is not a whole number - led3";
    QTest::newRow("led9") << setTag("led9", R"("1")")
                          << "Failed to parse settag event - unknown tag - led9";
    QTest::newRow("touch_mode as a number")
        << setTag("touch_mode", "2")
        << "Failed to parse settag event - value is not a number given as text - touch_mode";
    QTest::newRow("backlight nan")
        << setTag("backlightIntensity", R"("nan")")
        << "Failed to parse settag event - value is not a number given as text - "
           "backlightIntensity";
    QTest::newRow("ack 65536") << QByteArray(
        R"({"msgtype":"event","event":{"eventName":"acknotification","notificationAckRef":65536}})")
                               << "Failed to parse acknotification event - notificationAckRef is "
                                  "not a whole number "
                                  "from 0 to 65535";
    QTest::newRow("not JSON") << QByteArray("{")
                              << "Failed to parse JSON text - unterminated object at offset 1";
}

void TestJsonInterface::refusedEventsChangeNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    fixture.link->setLedValue(3, 42);
    fixture.inSimulator([&] { fixture.notifications->clearRecords(); });
    const QByteArray reply = layer.processMessage(QString::fromUtf8(text));
    QCOMPARE(jsonOf(QString::fromUtf8(reply)).value("error").toObject().value("message").toString(),
             error);
    QVERIFY(fixture.log->contains(error));
    QCOMPARE(fixture.link->getLedValue(3), 42);
    QVERIFY(fixture.acknowledgements().isEmpty());
}

void TestJsonInterface::armNeedsJoysticksAtRest()
{
    OrvaneLinkJsonInterface layer(fixture.link, NeverMs);
    fixture.tag(QStringLiteral("joystick_02"))->setValue(QVariant(40));
    const QByteArray reply = layer.processMessage(
        QStringLiteral(R"({"msgtype":"event","event":{"eventName":"arm"}})"));
    QCOMPARE(jsonOf(QString::fromUtf8(reply)).value("error").toObject().value("message").toString(),
             QStringLiteral("ARM refused - a joystick is not at rest"));
    fixture.tag(QStringLiteral("joystick_02"))->setValue(QVariant(0));
}

ORVANE_TEST_MAIN(TestJsonInterface)
#include "tst_jsoninterface.moc"
