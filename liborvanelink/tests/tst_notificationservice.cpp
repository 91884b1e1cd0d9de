/*
 * Feeds raw payloads and requests to a notification service that has no link behind it, and
 * watches what comes out. Bytes given to readData() must surface as a signal or a log line, while
 * acknowledge(), buzzer() and vibrate() must surface as bytes in readyReadFromService. The
 * table-driven tests share one service, made before the first test and freed after the last, so
 * each test makes its own spies to count from zero. Popups that pass through the service's popup
 * thread arrive later, so those tests spin the event loop with a time limit instead of checking at
 * once.
 */
#include "logcapture.h"
#include "metatypes.h"
#include "notificationservice.h"
#include "testbytes.h"
#include "testenv.h"
#include "testmain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for something that must happen. The QTRY macros return as soon as their condition
// holds, so the full time is spent only on a failure.
constexpr int WaitMs = 5000;
// Time to listen before concluding that nothing more comes. It is spent in full on each run, hence
// the much smaller value.
constexpr int QuietMs = 300;

// Builds a notification with reference 7 and id 13, both 16 bits with the low byte first.
// stopPayload(2, 2) gives 00, 07 00, 0D 00, 02, 02, 00 and then the text, 13 bytes in total.
QByteArray stopPayload(quint8 target, quint8 severity)
{
    QByteArray payload = hex("00 07 00 0D 00");
    payload.append(char(target));
    payload.append(char(severity));
    payload.append(char(0));
    // The explicit length 5 keeps the terminating zero as part of the payload; without it the
    // array would end after the "p".
    return payload + QByteArray("Stop\0", 5);
}

// Thread ids of this process's popup threads, from the kernel's view. A popup
// thread of an earlier test may still be ending, so tests compare sets.
QSet<QString> popupThreads()
{
    const QMap<QString, QString> threads = TestEnv::threads();
    QSet<QString> found;
    for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
        // The name has to match exactly. If the thread were renamed, this set would stay empty and
        // destructionEndsThePopupThread() would run into its time limit.
        if (it.value() == QLatin1String("PopupHandler"))
            found.insert(it.key());
    }
    return found;
}

// Looks up the ids in one fresh snapshot, whatever the threads are called now. An empty set gives
// false, so a caller must first make sure that it holds an id.
bool anyAlive(const QSet<QString>& tids)
{
    const QMap<QString, QString> threads = TestEnv::threads();
    for (const QString& tid : tids) {
        if (threads.contains(tid))
            return true;
    }
    return false;
}

// The text repeats the reference, so popup(42) carries "popup 42" and a mixed-up message shows in
// either field.
NOTIFICATION_MSG_T popup(int reference)
{
    NOTIFICATION_MSG_T msg;
    msg.reference = reference;
    msg.notificationId = NTFY_ID_ARMED_OK;
    msg.target = 2;
    msg.severity = OrvaneLinkDefines::WARNING;
    msg.message = QStringLiteral("popup %1").arg(reference);
    return msg;
}

} // namespace

// Service 3 on its own: what each received payload emits, what each request
// sends, and the popup thread it starts.
class TestNotificationService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void receiving_data();
    void receiving();
    void sending_data();
    void sending();
    void popupFromTheHandlerIsEmittedToTheFacade();
    void fedPopupsComeOutOneAcknowledgementAtATime();
    void qmlCreatesAServiceAttachedToNothing();
    void destructionEndsThePopupThread();

private:
    std::unique_ptr<NotificationService> service;
};

void TestNotificationService::initTestCase()
{
    // Comes before the first spy: QSignalSpy stores arguments as QVariant and needs the custom
    // enum types registered to record them.
    registerOrvaneMetaTypes();
    service = std::make_unique<NotificationService>(nullptr, SERV_ID_NOTIFICATION);
    QCOMPARE(service->serviceId, quint8(3));
}

void TestNotificationService::cleanupTestCase()
{
    service.reset();
}

void TestNotificationService::receiving_data()
{
    // The values streamed into each row below must follow this column order and these types. Rows
    // that expect "none" still have to fill the id, reference and severity columns, but
    // receiving() does not compare them.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("signal"); // popup, plain, reset or none
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("reference");
    QTest::addColumn<OrvaneLinkDefines::NotificationSeverity>("severity");
    QTest::addColumn<QString>("logLine");

    using D = OrvaneLinkDefines;
    // Target 2 is what makes this a popup; the rows with target 0 and 1 below expect the plain
    // signal. Severity 2 maps to ALARM.
    QTest::newRow("popup Stop") << stopPayload(2, 2) << "popup"
                                << "Stop" << 13 << 7 << D::ALARM
                                << "Notification with popup, reference:  7";
    // A severity outside the known values is not rejected: 9 comes out as INFO.
    QTest::newRow("plain Stop, severity 9 is INFO")
        << stopPayload(0, 9) << "plain"
        << "Stop" << 13 << 7 << D::INFO << "Notification";
    QTest::newRow("plain with target 1") << stopPayload(1, 1) << "plain"
                                         << "Stop" << 13 << 7 << D::WARNING << "Notification";
    // The shortest notification accepted: 1 byte of type, 2 of reference, 2 of id, then target,
    // severity and one more byte make 8, leaving no text.
    QTest::newRow("exactly 8 bytes, empty text")
        << hex("00 01 00 02 00 02 00 00") << "popup"
        << "" << 2 << 1 << D::INFO << "Notification with popup, reference:  1";
    // The text here has no terminating zero and must still be read as "A". Reference and id are
    // both at the 16-bit maximum and must not turn into -1.
    QTest::newRow("kind 65535 passes unchanged")
        << hex("00 FF FF FF FF 00 02 00 41") << "plain"
        << "A" << 65535 << 65535 << D::ALARM << "Notification";
    // A withdrawal holds just a reference, low byte first: 34 12 is 0x1234, which is 4660.
    QTest::newRow("withdrawal 01 34 12") << hex("01 34 12") << "reset"
                                         << "" << 0 << 4660 << D::INFO << "RESET REFERENCE:  4660";
    // With the high byte absent the low byte counts alone: 0x34 is 52.
    QTest::newRow("withdrawal 01 34") << hex("01 34") << "reset"
                                      << "" << 0 << 52 << D::INFO << "RESET REFERENCE:  52";
    QTest::newRow("one byte") << hex("00") << "none"
                              << "" << 0 << 0 << D::INFO << "payload too short, length 1";
    QTest::newRow("empty") << QByteArray() << "none"
                           << "" << 0 << 0 << D::INFO << "payload too short, length 0";
    QTest::newRow("notification of 5 bytes")
        << hex("00 07 00 0D 00") << "none"
        << "" << 0 << 0 << D::INFO << "payload too short, length 5";
    // One byte short of the minimum of 8: target and severity are there, but the byte before the
    // text is not.
    QTest::newRow("notification of 7 bytes")
        << hex("00 07 00 0D 00 02 02") << "none"
        << "" << 0 << 0 << D::INFO << "payload too short, length 7";
}

void TestNotificationService::receiving()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, signal);
    QFETCH(QString, message);
    QFETCH(int, id);
    QFETCH(int, reference);
    QFETCH(OrvaneLinkDefines::NotificationSeverity, severity);
    QFETCH(QString, logLine);

    // The spies must exist before readData(), and the counts are compared straight after it
    // without an event loop, so the service has to emit within the call.
    QSignalSpy popups(service.get(), &NotificationService::popupNotificationNew);
    QSignalSpy plains(service.get(), &NotificationService::notificationNew);
    QSignalSpy resets(service.get(), &NotificationService::resetNotification);
    QSignalSpy sent(service.get(), &NotificationService::readyReadFromService);
    LogCapture log;
    service->readData(payload, Internal, MSG_CLASS_TRANSP_ACK);

    QCOMPARE(popups.count(), signal == "popup" ? 1 : 0);
    QCOMPARE(plains.count(), signal == "plain" ? 1 : 0);
    QCOMPARE(resets.count(), signal == "reset" ? 1 : 0);
    // Receiving must not answer by itself; an acknowledgement is sent on request, as sending()
    // checks.
    QCOMPARE(sent.count(), 0);
    QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));

    // Stays null for "reset" and "none", whose spies have no message, id or severity to compare.
    QSignalSpy* notification = signal == "popup" ? &popups : signal == "plain" ? &plains : nullptr;
    if (notification) {
        const QList<QVariant> args = notification->at(0);
        QCOMPARE(args.at(0).toString(), message);
        QCOMPARE(int(args.at(1).value<NOTIFICATION_ID_T>()), id);
        QCOMPARE(args.at(2).toInt(), reference);
        QCOMPARE(args.at(3).value<OrvaneLinkDefines::NotificationSeverity>(), severity);
    }
    if (signal == "reset")
        QCOMPARE(resets.at(0).at(0).toInt(), reference);
}

void TestNotificationService::sending_data()
{
    QTest::addColumn<QString>("request"); // ack, buzzer or vibrate
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("longSignal");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing sent
    QTest::addColumn<QString>("logLine");

    // The reference follows the 02 as 16 bits with the low byte first: 300 is 0x012C, so 2C 01. In
    // the next row -1 becomes FF FF.
    QTest::newRow("acknowledge 300")
        << "ack" << 300 << 0 << false << hex("02 2C 01") << "Acking with reference:  300";
    QTest::newRow("acknowledge -1")
        << "ack" << -1 << 0 << false << hex("02 FF FF") << "Acking with reference:  -1";
    // A long signal adds 100 to the number: 3 becomes 103, which is 0x67, in the last byte.
    QTest::newRow("buzzer 3 long")
        << "buzzer" << 3 << 0 << true << hex("03 00 00 67") << "AUDIBLE \"03000067\"";
    // The sum is cut to one byte: 200 + 100 = 300 = 0x12C, and 2C is what remains.
    QTest::newRow("buzzer 200 long")
        << "buzzer" << 200 << 0 << true << hex("03 00 00 2C") << "AUDIBLE \"0300002c\"";
    // The motor picks the byte: 0 fills the second, 1 the third and 2 both. The long signal adds
    // 100 here too, so 1 becomes 0x65 in the next row.
    QTest::newRow("vibrate 2 right short")
        << "vibrate" << 2 << 1 << false << hex("03 00 02 00") << "AUDIBLE \"03000200\"";
    QTest::newRow("vibrate 1 both long")
        << "vibrate" << 1 << 2 << true << hex("03 65 65 00") << "AUDIBLE \"03656500\"";
    QTest::newRow("vibrate 4 left short")
        << "vibrate" << 4 << 0 << false << hex("03 04 00 00") << "AUDIBLE \"03040000\"";
    QTest::newRow("vibrate motor 5 sends nothing")
        << "vibrate" << 1 << 5 << false << QByteArray() << "FATAL ERROR";
}

void TestNotificationService::sending()
{
    QFETCH(QString, request);
    QFETCH(int, first);
    QFETCH(int, motor);
    QFETCH(bool, longSignal);
    QFETCH(QByteArray, payload);
    QFETCH(QString, logLine);

    QSignalSpy sent(service.get(), &NotificationService::readyReadFromService);
    LogCapture log;
    if (request == "ack")
        service->acknowledge(first);
    else if (request == "buzzer")
        service->buzzer(first, longSignal);
    else
        service->vibrate(first, motor, longSignal);

    QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
    // Must return before sent.at(0), which does not exist when nothing was sent.
    if (payload.isEmpty()) {
        QCOMPARE(sent.count(), 0);
        return;
    }
    QCOMPARE(sent.count(), 1);
    const QList<QVariant> args = sent.at(0);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(args.at(0).toByteArray().toHex(' '), payload.toHex(' '));
    QCOMPARE(args.at(1).value<Link>(), Internal);
    QCOMPARE(args.at(2).value<quint8>(), quint8(SERV_ID_NOTIFICATION));
    QCOMPARE(args.at(3).value<quint8>(), quint8(MSG_CLASS_TRANSP_ACK));
}

void TestNotificationService::popupFromTheHandlerIsEmittedToTheFacade()
{
    QSignalSpy popups(service.get(), &NotificationService::popupNotificationNew);
    // A direct call that emits before it returns, so the count is checked without waiting.
    service->emitPopupNotification(popup(42));
    QCOMPARE(popups.count(), 1);
    QCOMPARE(popups.at(0).at(0).toString(), QStringLiteral("popup 42"));
    QCOMPARE(popups.at(0).at(1).value<NOTIFICATION_ID_T>(), NTFY_ID_ARMED_OK);
    QCOMPARE(popups.at(0).at(2).toInt(), 42);
    QCOMPARE(popups.at(0).at(3).value<OrvaneLinkDefines::NotificationSeverity>(),
             OrvaneLinkDefines::WARNING);
}

// The service never feeds its popup handler itself; the connections are there
// for whoever routes popups through it.
void TestNotificationService::fedPopupsComeOutOneAcknowledgementAtATime()
{
    QSignalSpy popups(service.get(), &NotificationService::popupNotificationNew);
    // These signals serve as the input of the popup handler, which works in its own thread. The
    // result therefore needs a running event loop to arrive.
    emit service->handlePopupNotificaiton(popup(5));
    emit service->handlePopupNotificaiton(popup(6));
    QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 1, WaitMs);
    QCOMPARE(popups.at(0).at(2).toInt(), 5);
    // The second popup was fed before the first came out, so a quiet period here shows that it is
    // being held back for the acknowledgement.
    QTest::qWait(QuietMs);
    QCOMPARE(popups.count(), 1);

    emit service->popupAckSent(5);
    QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 2, WaitMs);
    QCOMPARE(popups.at(1).at(2).toInt(), 6);
    // Acknowledges the last popup too, so the shared service is not left with one pending.
    emit service->popupAckSent(6);
}

void TestNotificationService::qmlCreatesAServiceAttachedToNothing()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import NotificationService 1.0\nNotificationService {}\n", QUrl());
    // create() hands ownership to the caller. The pointer is declared after the engine, so the
    // object is destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* created = qobject_cast<NotificationService*>(object.get());
    QVERIFY(created);
    QCOMPARE(created->serviceId, quint8(0));
    QCOMPARE(created->parent(), nullptr);
}

void TestNotificationService::destructionEndsThePopupThread()
{
    const QSet<QString> threadsBefore = popupThreads();
    LogCapture log;
    QSet<QString> started;
    {
        NotificationService other(nullptr, SERV_ID_NOTIFICATION);
        // The assignment is evaluated anew on each poll, so `started` ends up with the ids from
        // the poll that succeeded. Subtracting the earlier set hides threads of other services.
        QTRY_VERIFY_WITH_TIMEOUT(!(started = popupThreads() - threadsBefore).isEmpty(), WaitMs);
        QSignalSpy popups(&other, &NotificationService::popupNotificationNew);
        // This popup is never acknowledged, so the destructor has to end a thread that still has
        // one outstanding.
        emit other.handlePopupNotificaiton(popup(1));
        QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 1,
                                  WaitMs); // left waiting for its acknowledgement
    }
    QVERIFY(!log.contains(QStringLiteral("did not end")));
    // Also guards the check below, since anyAlive() would be false for an empty set.
    QCOMPARE(started.size(), 1);
    // wait() returns when Qt is done with the thread; the kernel task ends just after.
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(started), WaitMs);
}

ORVANE_TEST_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"
