// The REST API of a control-system application, through curl on loopback:
// every row of its table, the mended rows, the history from the
// microcontroller simulator, and stopping while a handler waits for the
// main thread.
#include "curlclient.h"
#include "facadefixture.h"
#include "httpworkgate.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "originguard.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
const QString Base = QStringLiteral("http://127.0.0.1:8080");
const QString Api = Base + QStringLiteral("/api/1.0");
const QByteArray Json = "application/json";

QJsonObject payloadOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("payload")).toObject();
}

QJsonObject payloadOf(const CurlAnswer& answer)
{
    return payloadOf(answer.body);
}

QStringList headerArguments(const QStringList& headers)
{
    QStringList arguments;
    for (const QString& header : headers)
        arguments << QStringLiteral("-H") << header;
    return arguments;
}
} // namespace

class TestRestApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyTag();
    void everyTagFollowsChanges();
    void everyTagFollowsTheStore();
    void everyTagToManyClientsAtOnce();
    void namedTags_data();
    void namedTags();
    void history();
    void historyBySeverity_data();
    void historyBySeverity();
    void otherGetIsRefused();
    void touchMode_data();
    void touchMode();
    void otherPutIsRefused();
    void armOnlyWithJoysticksAtRest();
    void acknowledge_data();
    void acknowledge();
    void acknowledgedEntryListedAsAcked();
    void sendCommand_data();
    void sendCommand();
    void otherPostIsRefused();
    void otherMethods_data();
    void otherMethods();
    void origin_data();
    void origin();
    void staticFilesBesideTheApi();
    void closeApp();
    // Last: the REST API is gone afterwards.
    void readsGoOnWhileActionsWaitForTheMainThread();
    void stopWhileAHandlerWaitsForTheMainThread();

private:
    CurlAnswer rest(const QString& method, const QString& path, const QByteArray& body = {},
                    const QStringList& headers = {});
    void waitForState(SystemEventService::States state);
    static QByteArray statusLineOfNextAnswer(QTcpSocket* client, bool runEvents);
    void setJoystick(const QString& name, int value);
    // Waits until the simulator saw `reference` acknowledged; true when it
    // saw no other new reference since its records were cleared.
    bool acknowledgedOnly(quint16 reference);

    QSet<quint16> acknowledged; // by earlier rows
    FacadeFixture fixture;
};

void TestRestApi::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    waitForState(SystemEventService::SELECTED);
    QVERIFY(fixture.log->contains(
        QStringLiteral("Starting REST API server on \"127.0.0.1\" port 8080")));
}

void TestRestApi::cleanupTestCase()
{
    fixture.stopLogCapture();
}

CurlAnswer TestRestApi::rest(const QString& method, const QString& path, const QByteArray& body,
                             const QStringList& headers)
{
    QStringList arguments { QStringLiteral("-X"), method };
    arguments += headerArguments(headers);
    if (!body.isNull())
        arguments << QStringLiteral("--data-binary") << QString::fromUtf8(body);
    arguments << QStringLiteral("--globoff")
              << (path.startsWith(QLatin1Char('/')) ? Api + path : path);
    return CurlClient::request(arguments);
}

void TestRestApi::waitForState(SystemEventService::States state)
{
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(), int(state),
        FacadeFixture::WaitMs);
}

void TestRestApi::setJoystick(const QString& name, int value)
{
    // Set on the tag itself: a process image from the simulator would carry
    // its state byte as well.
    Tag* joystick = fixture.tag(name);
    QVERIFY(joystick);
    joystick->setValue(QVariant(value));
}

bool TestRestApi::acknowledgedOnly(quint16 reference)
{
    if (!QTest::qWaitFor([&] { return fixture.acknowledgements().contains(reference); },
                         FacadeFixture::WaitMs))
        return false;
    // An acknowledgement of an earlier row may come again late (the link
    // repeats what it saw unanswered); anything else went out by mistake.
    for (quint16 seen : fixture.acknowledgements())
        if (seen != reference && !acknowledged.contains(seen))
            return false;
    acknowledged.insert(reference);
    return true;
}

void TestRestApi::everyTag()
{
    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/tags"));
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.reason, QByteArray());
    QCOMPARE(answer.header("Content-Type"), Json);
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    const QJsonObject payload = payloadOf(answer);
    TagDatabase* tags = fixture.link->getTags();
    QCOMPARE(payload.size(), tags->size());
    QCOMPARE(payload.value(QStringLiteral("systemEventServiceState")).toInt(),
             int(SystemEventService::SELECTED));
    QVERIFY(payload.value(QStringLiteral("wlan0ip")).isString());
}

// The answer is kept between requests while nothing changes; each change
// of a value, from any thread, shows in the next answer.
void TestRestApi::everyTagFollowsChanges()
{
    Tag* joystick = fixture.tag(QStringLiteral("joystick_01"));
    QVERIFY(joystick);
    const QVariant before = joystick->getValue();
    for (int value : { 37, -5, 37 }) {
        QCOMPARE(payloadOf(rest(QStringLiteral("GET"), QStringLiteral("/tags"))).size(),
                 fixture.link->getTags()->size());
        joystick->setValue(QVariant(value));
        const QJsonObject payload = payloadOf(rest(QStringLiteral("GET"), QStringLiteral("/tags")));
        QCOMPARE(payload.value(QStringLiteral("joystick_01")).toInt(), value);
    }
    joystick->setValue(before);
    QCOMPARE(payloadOf(rest(QStringLiteral("GET"), QStringLiteral("/tags")))
                 .value(QStringLiteral("joystick_01"))
                 .toVariant(),
             QJsonValue::fromVariant(before).toVariant());
}

// A tag added to the store shows in the next answer, though no value
// changed.
void TestRestApi::everyTagFollowsTheStore()
{
    TagDatabase* tags = fixture.link->getTags();
    QVERIFY(!payloadOf(rest(QStringLiteral("GET"), QStringLiteral("/tags")))
                 .contains(QStringLiteral("restAddedTag")));
    tags->append(new Tag(QStringLiteral("restAddedTag"), tags));
    const QJsonObject payload = payloadOf(rest(QStringLiteral("GET"), QStringLiteral("/tags")));
    QVERIFY(payload.contains(QStringLiteral("restAddedTag")));
    QCOMPARE(payload.size(), tags->size());
}

// Clients asking at once after a change all get the new value: one handler
// builds the answer, the others wait for it rather than answer the old one.
void TestRestApi::everyTagToManyClientsAtOnce()
{
    constexpr int Clients = 12;
    Tag* joystick = fixture.tag(QStringLiteral("joystick_02"));
    QVERIFY(joystick);
    const QVariant before = joystick->getValue();
    const QDir folder(QDir::temp().filePath(QStringLiteral("many-clients")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    for (int value : { 11, 12 }) {
        joystick->setValue(QVariant(value));
        QStringList arguments { QStringLiteral("-sS"), QStringLiteral("--parallel"),
                                QStringLiteral("--parallel-immediate"),
                                QStringLiteral("--parallel-max"), QString::number(Clients) };
        for (int client = 0; client < Clients; ++client)
            arguments << QStringLiteral("-o") << folder.filePath(QString::number(client))
                      << Api + QStringLiteral("/tags");
        const CurlAnswer answer = CurlClient::run(arguments);
        QVERIFY2(answer.exitCode == 0, answer.errors.constData());
        for (int client = 0; client < Clients; ++client) {
            QFile file(folder.filePath(QString::number(client)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject payload = payloadOf(file.readAll());
            QCOMPARE(payload.value(QStringLiteral("joystick_02")).toInt(), value);
            QCOMPARE(payload.size(), fixture.link->getTags()->size());
        }
    }
    joystick->setValue(before);
}

void TestRestApi::namedTags_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("one") << "id=state" << 200 << QByteArray() << QStringList { "state" };
    QTest::newRow("a known one, then two unknown")
        << "id=state,nope1,nope2" << 403 << QByteArray("Invalid tag: nope1,nope2")
        << QStringList { "state" };
    QTest::newRow("empty pieces skipped") << "id=,joystick_01,,state," << 200 << QByteArray()
                                          << QStringList { "joystick_01", "state" };
    QTest::newRow("no id: no body") << "" << 200 << QByteArray() << QStringList();
    QTest::newRow("line breaks in a name stay out of the headers")
        << "id=bad%0D%0AX-Injected:%201" << 403 << QByteArray("Invalid tag: badX-Injected: 1")
        << QStringList();
    QTest::newRow("cut at NUL") << "id=state%00tail" << 200 << QByteArray()
                                << QStringList { "state" };
    QStringList many;
    for (int i = 0; i < 63; ++i)
        many << QStringLiteral("x%1").arg(i);
    QTest::newRow("64 pieces are served")
        << "id=state," + many.join(QLatin1Char(',')) << 403
        << "Invalid tag: " + many.join(QLatin1Char(',')).toUtf8() << QStringList { "state" };
    QTest::newRow("65 pieces build nothing") << "id=state,x," + many.join(QLatin1Char(',')) << 400
                                             << QByteArray("Too many ids") << QStringList();
}

void TestRestApi::namedTags()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QStringList, listed);
    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/tags/?") + query);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.reason, reason);
    QVERIFY(!answer.hasHeader("X-Injected"));
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(answer.body.isEmpty(), listed.isEmpty());
    QStringList keys = payloadOf(answer).keys();
    keys.sort();
    QCOMPARE(keys, listed);
}

void TestRestApi::history()
{
    QSignalSpy plain(fixture.link, &OrvaneLink::newNotification);
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    fixture.inSimulator([&] {
        McuNotificationService* notifications = fixture.notifications;
        notifications->sendNotification(0, 5, false, McuNotificationService::SeverityInfo,
                                        QStringLiteral("Info zero"));
        notifications->sendNotification(12, 6, true, McuNotificationService::SeverityWarning,
                                        QStringLiteral("Warning twelve"));
        notifications->sendNotification(13, 7, false, McuNotificationService::SeverityAlarm,
                                        QStringLiteral("Alarm thirteen"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(plain.size() + popups.size(), 3, FacadeFixture::WaitMs);

    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/alarms"));
    QCOMPARE(answer.statusCode(), 200);
    const QJsonArray alarms = payloadOf(answer).value(QStringLiteral("alarms")).toArray();
    const QList<QObject*> entries = fixture.link->getNotificationStore()->getNotificationsQML();
    QCOMPARE(alarms.size(), entries.size());
    // History order: newest first.
    const QJsonObject newest = alarms.at(0).toObject();
    QCOMPARE(newest.value(QStringLiteral("reference")).toInt(), 13);
    QCOMPARE(newest.value(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(newest.value(QStringLiteral("severity")).toInt(), 2);
    QCOMPARE(newest.value(QStringLiteral("msg")).toString(), QStringLiteral("Alarm thirteen"));
    QCOMPARE(newest.value(QStringLiteral("acked")).toBool(), false);
    QCOMPARE(newest.value(QStringLiteral("popup")).toBool(), false);
    QCOMPARE(alarms.at(1).toObject().value(QStringLiteral("popup")).toBool(), true);
    const auto* entry = qobject_cast<NotificationStorageElement*>(entries.first());
    QCOMPARE(newest.value(QStringLiteral("when")).toString(),
             entry->getDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(newest.value(QStringLiteral("when")).toString())
                .hasMatch());
}

void TestRestApi::historyBySeverity_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QList<int>>("references");

    QTest::newRow("warning") << "warning" << 200 << QByteArray() << QList<int> { 12 };
    QTest::newRow("warning, then alarm")
        << "warning,alarm" << 200 << QByteArray() << QList<int> { 12, 13 };
    QTest::newRow("alarm, then info")
        << "alarm,info" << 200 << QByteArray() << QList<int> { 13, 0 };
    QTest::newRow("a word twice lists twice")
        << "alarm,alarm" << 200 << QByteArray() << QList<int> { 13, 13 };
    QTest::newRow("unknown word") << "bogus" << 403 << QByteArray("Invalid severity: bogus")
                                  << QList<int>();
    QTest::newRow("known and unknown")
        << "ALARM,alarm,x" << 403 << QByteArray("Invalid severity: ALARM,x") << QList<int> { 13 };
}

void TestRestApi::historyBySeverity()
{
    QFETCH(QString, words);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QList<int>, references);
    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/alarms/?id=") + words);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.reason, reason);
    // "alarms" is always there, even empty.
    const QJsonObject payload = payloadOf(answer);
    QVERIFY(payload.value(QStringLiteral("alarms")).isArray());
    QList<int> seen;
    for (const QJsonValue& alarm : payload.value(QStringLiteral("alarms")).toArray())
        seen.append(alarm.toObject().value(QStringLiteral("reference")).toInt());
    QCOMPARE(seen, references);
}

void TestRestApi::otherGetIsRefused()
{
    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/nothing"));
    QCOMPARE(answer.statusCode(), 403);
    QCOMPARE(answer.reason, QByteArray("Invalid request"));
    QCOMPARE(answer.body, QByteArray());
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
}

void TestRestApi::touchMode_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<int>("mode"); // afterwards; it starts at 1

    QTest::newRow("number") << "touch_mode" << QByteArray("{\"touch_mode\":2}") << 200
                            << QByteArray() << 2;
    QTest::newRow("string") << "touch_mode" << QByteArray("{\"touch_mode\":\"2\"}") << 200
                            << QByteArray() << 2;
    QTest::newRow("2.7 truncated")
        << "touch_mode" << QByteArray("{\"touch_mode\":2.7}") << 200 << QByteArray() << 2;
    QTest::newRow("true is 1") << "touch_mode" << QByteArray("{\"touch_mode\":true}") << 200
                               << QByteArray() << 1;
    const QByteArray refused = "Invalid tag: touch_mode";
    QTest::newRow("null") << "touch_mode" << QByteArray("{\"touch_mode\":null}") << 403 << refused
                          << 1;
    QTest::newRow("missing") << "touch_mode" << QByteArray("{\"other\":2}") << 403 << refused << 1;
    QTest::newRow("text") << "touch_mode" << QByteArray("{\"touch_mode\":\"abc\"}") << 403
                          << refused << 1;
    QTest::newRow("number and text")
        << "touch_mode" << QByteArray("{\"touch_mode\":\"2x\"}") << 403 << refused << 1;
    QTest::newRow("empty string") << "touch_mode" << QByteArray("{\"touch_mode\":\"\"}") << 403
                                  << refused << 1;
    QTest::newRow("beyond int") << "touch_mode" << QByteArray("{\"touch_mode\":4294967298}") << 403
                                << refused << 1;
    QTest::newRow("string beyond int")
        << "touch_mode" << QByteArray("{\"touch_mode\":\"4294967298\"}") << 403 << refused << 1;
    QTest::newRow("array") << "touch_mode" << QByteArray("{\"touch_mode\":[2]}") << 403 << refused
                           << 1;
    QTest::newRow("object") << "touch_mode" << QByteArray("{\"touch_mode\":{}}") << 403 << refused
                            << 1;
    QTest::newRow("body not JSON")
        << "touch_mode" << QByteArray("touch_mode=2") << 403 << refused << 1;
    QTest::newRow("another tag") << "state" << QByteArray("{\"state\":2}") << 403
                                 << QByteArray("Invalid tag: state") << 1;
    QTest::newRow("empty piece fails") << "touch_mode," << QByteArray("{\"touch_mode\":2}") << 403
                                       << QByteArray("Invalid tag: ") << 2;
}

void TestRestApi::touchMode()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(int, mode);
    Tag* tag = fixture.tag(QStringLiteral("touch_mode"));
    fixture.link->setTouchMode(1);
    QTRY_COMPARE_WITH_TIMEOUT(tag->getValue().toInt(), 1, FacadeFixture::WaitMs);

    const CurlAnswer answer
        = rest(QStringLiteral("PUT"), QStringLiteral("/tags?id=") + query, body);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.reason, reason);
    QCOMPARE(answer.body, QByteArray());
    // The handler answered after the facade acted.
    QCOMPARE(tag->getValue().toInt(), mode);
}

void TestRestApi::otherPutIsRefused()
{
    const CurlAnswer answer = rest(QStringLiteral("PUT"), QStringLiteral("/arm"), "{}");
    QCOMPARE(answer.statusCode(), 403);
    QCOMPARE(answer.reason, QByteArray("Invalid request"));
}

void TestRestApi::armOnlyWithJoysticksAtRest()
{
    waitForState(SystemEventService::SELECTED);
    const int arms = fixture.eventCount(McuSystemEventService::ArmRequest);

    setJoystick(QStringLiteral("joystick_03"), 40);
    CurlAnswer answer = rest(QStringLiteral("POST"), QStringLiteral("/arm"));
    QCOMPARE(answer.statusCode(), 403);
    QCOMPARE(answer.reason, QByteArray("Joysticks not at rest"));
    setJoystick(QStringLiteral("joystick_03"), 0);
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), arms);

    answer = rest(QStringLiteral("POST"), QStringLiteral("/arm"));
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, QByteArray());
    waitForState(SystemEventService::ARMED_ENABLED);
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), arms + 1);

    answer = rest(QStringLiteral("POST"), QStringLiteral("/disarm"));
    QCOMPARE(answer.statusCode(), 200);
    waitForState(SystemEventService::SELECTED);
}

void TestRestApi::acknowledge_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("reference"); // acknowledged at the simulator; -1: none

    QTest::newRow("reference 0 is real") << QByteArray("{\"reference\":0}") << 200 << 0;
    QTest::newRow("12") << QByteArray("{\"reference\":12}") << 200 << 12;
    QTest::newRow("as a string") << QByteArray("{\"reference\":\"14\"}") << 200 << 14;
    QTest::newRow("truncated") << QByteArray("{\"reference\":15.9}") << 200 << 15;
    QTest::newRow("65535") << QByteArray("{\"reference\":65535}") << 200 << 65535;
    QTest::newRow("65536 would wrap") << QByteArray("{\"reference\":65537}") << 403 << -1;
    QTest::newRow("negative") << QByteArray("{\"reference\":-1}") << 403 << -1;
    QTest::newRow("missing") << QByteArray("{}") << 403 << -1;
    QTest::newRow("null") << QByteArray("{\"reference\":null}") << 403 << -1;
    QTest::newRow("text") << QByteArray("{\"reference\":\"one\"}") << 403 << -1;
    QTest::newRow("not JSON") << QByteArray("reference=3") << 403 << -1;
}

void TestRestApi::acknowledge()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, reference);
    fixture.inSimulator([&] { fixture.notifications->clearRecords(); });
    const CurlAnswer answer = rest(QStringLiteral("POST"), QStringLiteral("/acknotify"), body);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.reason, status == 200 ? QByteArray() : QByteArray("Invalid reference"));
    QCOMPARE(answer.body, QByteArray());
    if (reference >= 0) {
        QVERIFY(acknowledgedOnly(quint16(reference)));
    } else {
        // A later acknowledgement arrives alone: nothing went out before it.
        fixture.link->ackNotificationSlot(99);
        QVERIFY(acknowledgedOnly(99));
    }
}

void TestRestApi::acknowledgedEntryListedAsAcked()
{
    const CurlAnswer answer = rest(QStringLiteral("GET"), QStringLiteral("/alarms/?id=warning"));
    const QJsonArray alarms = payloadOf(answer).value(QStringLiteral("alarms")).toArray();
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms.at(0).toObject().value(QStringLiteral("reference")).toInt(), 12);
    QCOMPARE(alarms.at(0).toObject().value(QStringLiteral("acked")).toBool(), true);
}

void TestRestApi::sendCommand_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("number") << QByteArray("{\"cmd\":5}") << 403 << QByteArray("No cmd");
    QTest::newRow("empty") << QByteArray("{\"cmd\":\"\"}") << 403 << QByteArray("No cmd");
    QTest::newRow("missing") << QByteArray("{}") << 403 << QByteArray("No cmd");
    QTest::newRow("17 bytes") << QByteArray("{\"cmd\":\"12345678901234567\"}") << 403
                              << QByteArray("Invalid cmd");
    QTest::newRow("9 characters, 18 bytes")
        << QByteArray("{\"cmd\":\"ääääääääa\"}") << 403 << QByteArray("Invalid cmd");
    // No G-link controller here: the command could not go out.
    QTest::newRow("16 bytes without G-link")
        << QByteArray("{\"cmd\":\"1234567890123456\"}") << 503 << QByteArray("No G-link");
}

void TestRestApi::sendCommand()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QSignalSpy sent(fixture.link, &OrvaneLink::sendCmdSignal);
    const CurlAnswer answer = rest(QStringLiteral("POST"), QStringLiteral("/sendcmd"), body);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.reason, reason);
    QCOMPARE(sent.size(), 0);
}

void TestRestApi::otherPostIsRefused()
{
    const CurlAnswer answer = rest(QStringLiteral("POST"), QStringLiteral("/tags"), "{}");
    QCOMPARE(answer.statusCode(), 403);
    QCOMPARE(answer.reason, QByteArray("Invalid request"));
}

void TestRestApi::otherMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("DELETE") << "DELETE";
    QTest::newRow("OPTIONS") << "OPTIONS";
    QTest::newRow("PATCH") << "PATCH";
}

void TestRestApi::otherMethods()
{
    QFETCH(QString, method);
    const CurlAnswer answer = rest(method, QStringLiteral("/tags"));
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.header("Content-Type"), Json);
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(answer.body, QByteArray());
}

void TestRestApi::origin_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("status");

    QTest::newRow("no Origin") << "PUT" << QStringList() << 200;
    QTest::newRow("own page") << "PUT" << QStringList { "Origin: http://127.0.0.1:8080" } << 200;
    QTest::newRow("own page, other case")
        << "PUT" << QStringList { "Origin: HTTP://127.0.0.1:8080" } << 200;
    QTest::newRow("other site") << "PUT" << QStringList { "Origin: http://evil.example" } << 403;
    QTest::newRow("other port") << "PUT" << QStringList { "Origin: http://127.0.0.1:8081" } << 403;
    QTest::newRow("null") << "PUT" << QStringList { "Origin: null" } << 403;
    QTest::newRow("https for an http server")
        << "PUT" << QStringList { "Origin: https://127.0.0.1:8080" } << 403;
    // DNS rebinding: the page's own name now leads to the unit.
    QTest::newRow("Host named to match a foreign origin")
        << "PUT" << QStringList { "Origin: http://evil.example", "Host: evil.example" } << 403;
    QTest::newRow("POST from another site")
        << "POST" << QStringList { "Origin: http://evil.example" } << 403;
    QTest::newRow("DELETE from another site")
        << "DELETE" << QStringList { "Origin: http://evil.example" } << 403;
    // A browser's preflight: it reads, and acts on nothing.
    QTest::newRow("OPTIONS from another site")
        << "OPTIONS" << QStringList { "Origin: http://evil.example" } << 200;
}

void TestRestApi::origin()
{
    QFETCH(QString, method);
    QFETCH(QStringList, headers);
    QFETCH(int, status);
    Tag* tag = fixture.tag(QStringLiteral("touch_mode"));
    fixture.link->setTouchMode(1);
    QTRY_COMPARE_WITH_TIMEOUT(tag->getValue().toInt(), 1, FacadeFixture::WaitMs);
    fixture.inSimulator([&] { fixture.notifications->clearRecords(); });

    auto* guard = fixture.link->findChild<OriginGuard*>();
    QVERIFY(guard);
    const quint64 refusals = guard->refusals(OriginGuard::Channel::Rest);

    CurlAnswer answer;
    if (method == QLatin1String("PUT"))
        answer = rest(method, QStringLiteral("/tags?id=touch_mode"), "{\"touch_mode\":2}", headers);
    else if (method == QLatin1String("POST"))
        answer = rest(method, QStringLiteral("/acknotify"), "{\"reference\":7}", headers);
    else
        answer = rest(method, QStringLiteral("/tags"), {}, headers);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(guard->refusals(OriginGuard::Channel::Rest), refusals + (status == 403 ? 1 : 0));
    if (method != QLatin1String("PUT") && method != QLatin1String("POST")) {
        QCOMPARE(answer.reason, status == 403 ? QByteArray("Invalid origin") : QByteArray());
    } else if (status == 403) {
        QCOMPARE(answer.reason, QByteArray("Invalid origin"));
        QCOMPARE(tag->getValue().toInt(), 1);
        fixture.link->ackNotificationSlot(98);
        QVERIFY(acknowledgedOnly(98));
    } else {
        QCOMPARE(tag->getValue().toInt(), 2);
    }
    // Reads are not refused.
    QCOMPARE(
        rest(QStringLiteral("GET"), QStringLiteral("/tags/?id=state"), {}, headers).statusCode(),
        200);
}

void TestRestApi::staticFilesBesideTheApi()
{
    const QByteArray index = TestEnv::readFile(fixture.applicationsDir
                                               + QStringLiteral("/controlapp/html/index.html"));
    CurlAnswer answer = rest(QStringLiteral("GET"), Base + QStringLiteral("/"));
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, index);
    answer = rest(QStringLiteral("GET"), Base + QStringLiteral("/%2e%2e/config/app.csv"));
    QCOMPARE(answer.statusCode(), 403);
    // The kit's default answer: empty.
    answer = rest(QStringLiteral("POST"), Base + QStringLiteral("/index.html"), "x");
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, QByteArray());
    QVERIFY(fixture.log->contains(QStringLiteral("Invalid HTTP request \"POST\" \"/index.html\"")));
}

void TestRestApi::closeApp()
{
    waitForState(SystemEventService::SELECTED);
    const int unselects = fixture.eventCount(McuSystemEventService::Unselect);
    fixture.launcherBytes.clear();
    const CurlAnswer answer = rest(QStringLiteral("POST"), QStringLiteral("/closeapp"));
    QCOMPARE(answer.statusCode(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherBytes.contains("appClose"), FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.eventCount(McuSystemEventService::Unselect), unselects + 1,
                              FacadeFixture::WaitMs);
}

void TestRestApi::stopWhileAHandlerWaitsForTheMainThread()
{
    // A kept-alive connection, so the next request reaches its handler
    // thread without this thread accepting anything.
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), 8080);
    QVERIFY(client.waitForConnected(FacadeFixture::WaitMs));
    client.write("GET /api/1.0/tags/?id=state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, FacadeFixture::WaitMs);
    client.readAll();

    const int disarms = fixture.eventCount(McuSystemEventService::DisarmRequest);
    client.write("POST /api/1.0/disarm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(client.flush());
    // From here this thread runs no event loop: the handler waits for it.
    QElapsedTimer waited;
    waited.start();
    while (!fixture.log->contains(QStringLiteral("\"/api/1.0/disarm\""))
           && waited.elapsed() < FacadeFixture::WaitMs)
        QThread::msleep(5);
    QVERIFY(fixture.log->contains(QStringLiteral("\"/api/1.0/disarm\"")));

    auto* listener = fixture.link->findChild<QTcpServer*>();
    QVERIFY(listener);
    delete listener; // returns: the waiting handler withdrew its call
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState,
                              FacadeFixture::WaitMs);
    QTest::qWait(200);
    QCOMPARE(fixture.eventCount(McuSystemEventService::DisarmRequest), disarms);
}

// One whole answer from `client`: its status line, once its body (by its
// Content-Length) has arrived too; empty after WaitMs. With `runEvents` this
// thread runs its event loop meanwhile; without, it only waits for the socket.
QByteArray TestRestApi::statusLineOfNextAnswer(QTcpSocket* client, bool runEvents)
{
    QByteArray bytes;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < FacadeFixture::WaitMs) {
        const int end = bytes.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QRegularExpressionMatch length
                = QRegularExpression(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                     QRegularExpression::CaseInsensitiveOption)
                      .match(QString::fromLatin1(bytes.left(end + 2)));
            const int bodyBytes = length.hasMatch() ? length.captured(1).toInt() : 0;
            if (bytes.size() >= end + 4 + bodyBytes)
                return bytes.left(bytes.indexOf("\r\n"));
        }
        if (client->bytesAvailable() == 0) {
            if (runEvents)
                QTest::qWait(5);
            else
                client->waitForReadyRead(100);
        }
        bytes += client->readAll();
    }
    return QByteArray();
}

// As many actions as the web may work on at once, each waiting for the main
// thread, which runs nothing meanwhile: a read is still answered, as the
// waiting handlers lend their slots out.
void TestRestApi::readsGoOnWhileActionsWaitForTheMainThread()
{
    // The API's reason phrase is its error text: none on success.
    const QByteArray ok = "HTTP/1.1 200 ";
    const QByteArray read = "GET /api/1.0/tags/?id=state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int actions = HttpWorkGate::defaultCapacity();
    // Kept-alive connections, each with its handler thread, so the requests
    // below reach them without this thread accepting anything.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i <= actions; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* client = clients.back().get();
        client->connectToHost(QStringLiteral("127.0.0.1"), 8080);
        QVERIFY(client->waitForConnected(FacadeFixture::WaitMs));
        client->write(read);
        QCOMPARE(statusLineOfNextAnswer(client, true), ok);
    }
    fixture.log->clear();

    // From here this thread runs no event loop: every disarm waits for it.
    for (int i = 0; i < actions; ++i) {
        clients[size_t(i)]->write(
            "POST /api/1.0/disarm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
        QVERIFY(clients[size_t(i)]->flush());
    }
    QElapsedTimer waited;
    waited.start();
    const QString disarm = QStringLiteral("\"/api/1.0/disarm\"");
    while (fixture.log->count(disarm) < actions && waited.elapsed() < FacadeFixture::WaitMs)
        QThread::msleep(5);
    QCOMPARE(fixture.log->count(disarm), actions);

    QTcpSocket* reader = clients.back().get();
    reader->write(read);
    QVERIFY(reader->flush());
    QCOMPARE(statusLineOfNextAnswer(reader, false), ok);

    // The main thread runs again: every disarm is answered.
    for (int i = 0; i < actions; ++i)
        QCOMPARE(statusLineOfNextAnswer(clients[size_t(i)].get(), true), ok);
}

ORVANE_TEST_MAIN(TestRestApi)
#include "tst_restapi.moc"
