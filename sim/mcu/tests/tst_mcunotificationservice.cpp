/*
 * Checks the bytes a notification service puts on the link and what it makes of the bytes that
 * come back. Two tests call the static payload builders and compare the result as spaced hex, so a
 * mismatch prints readably. The third hands one raw message straight to the service's receive and
 * then reads the acknowledgements, audibles and malformed messages it recorded, along with its
 * signal. A test slot with a matching _data slot runs once per row, and its QFETCH names have to
 * equal the column names.
 */
#include "mcunotificationservice.h"
#include "mcusimulator.h"
#include "testbytes.h"
#include "testmain.h"

#include <QtTest>

namespace {

McuMessage fromUnit(const QByteArray& payload, quint8 messageClass = McuMessage::TransportAck)
{
    McuMessage message;
    message.messageClass = messageClass;
    message.serviceId = McuNotificationService::Id;
    message.payload = payload;
    return message;
}

} // namespace

// The simulated firmware's service 3 on its own: the payloads it builds and
// how it reads what the unit sends back.
class TestMcuNotificationService : public QObject
{
    Q_OBJECT
private slots:
    void notificationPayload_data();
    void notificationPayload();
    void withdrawalPayload();
    void readsWhatTheUnitSends_data();
    void readsWhatTheUnitSends();
};

void TestMcuNotificationService::notificationPayload_data()
{
    using S = McuNotificationService;
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("payload");

    // After the leading 00 come reference 7 as 07 00 and kind 13 as 0D 00, low byte first, then
    // one byte each for target and severity, a 00, and the text with its closing zero.
    QTest::newRow("popup alarm Stop")
        << 7 << 13 << int(S::PopupTarget) << int(S::SeverityAlarm)
        << S::textOf(QStringLiteral("Stop")) << hex("00 07 00 0D 00 02 02 00 53 74 6F 70 00");
    QTest::newRow("plain warning, UTF-8 text")
        << 0x1234 << 2 << int(S::PlainTarget) << int(S::SeverityWarning)
        << S::textOf(QString::fromUtf8("\xC3\xB8")) << hex("00 34 12 02 00 00 01 00 C3 B8 00");
    // An empty text adds nothing after the eight fixed bytes, not even a closing zero.
    QTest::newRow("exactly 8 bytes")
        << 65535 << 65535 << 0 << 0 << QByteArray() << hex("00 FF FF FF FF 00 00 00");
}

void TestMcuNotificationService::notificationPayload()
{
    QFETCH(int, reference);
    QFETCH(int, kind);
    QFETCH(int, target);
    QFETCH(int, severity);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, payload);
    McuNotificationService::Notification notification;
    // The casts narrow int columns to the field widths, so a row value must fit: 65536 would
    // silently become 0.
    notification.reference = quint16(reference);
    notification.kind = quint16(kind);
    notification.target = quint8(target);
    notification.severity = quint8(severity);
    notification.text = text;
    QCOMPARE(McuNotificationService::notificationPayload(notification).toHex(' '),
             payload.toHex(' '));
}

void TestMcuNotificationService::withdrawalPayload()
{
    QCOMPARE(McuNotificationService::withdrawalPayload(4660).toHex(' '),
             hex("01 34 12").toHex(' '));
}

void TestMcuNotificationService::readsWhatTheUnitSends_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("messageClass");
    QTest::addColumn<int>("acknowledged"); // -1: none
    QTest::addColumn<QByteArray>("audible"); // left, right, buzzer; empty: none
    QTest::addColumn<bool>("malformed");

    QTest::newRow("acknowledgement 300") << hex("02 2C 01") << 1 << 300 << QByteArray() << false;
    // FF FF is an ordinary reference, 65535. The int column keeps it apart from the -1 that stands
    // for none.
    QTest::newRow("acknowledgement FF FF")
        << hex("02 FF FF") << 1 << 65535 << QByteArray() << false;
    QTest::newRow("audible buzzer long 3")
        << hex("03 00 00 67") << 1 << -1 << hex("00 00 67") << false;
    QTest::newRow("audible both motors")
        << hex("03 65 65 00") << 1 << -1 << hex("65 65 00") << false;
    // The length must be exactly three bytes; this row and the next lie one byte either side.
    QTest::newRow("acknowledgement too short") << hex("02 2C") << 1 << -1 << QByteArray() << true;
    QTest::newRow("acknowledgement too long")
        << hex("02 2C 01 00") << 1 << -1 << QByteArray() << true;
    QTest::newRow("audible too short") << hex("03 00 00") << 1 << -1 << QByteArray() << true;
    QTest::newRow("unknown message id") << hex("07 00 00") << 1 << -1 << QByteArray() << true;
    QTest::newRow("empty payload") << QByteArray() << 1 << -1 << QByteArray() << true;
    // The same bytes pass as class 1 in the first row, so the class alone gets this message
    // refused.
    QTest::newRow("acknowledgement as a request")
        << hex("02 2C 01") << 2 << -1 << QByteArray() << true;
}

void TestMcuNotificationService::readsWhatTheUnitSends()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, messageClass);
    QFETCH(int, acknowledged);
    QFETCH(QByteArray, audible);
    QFETCH(bool, malformed);

    McuSimulator mcu(QDir::tempPath());
    // Construction with the simulator is enough to register the service: the next line finds it by
    // id with no further call.
    auto* service = new McuNotificationService(&mcu);
    QCOMPARE(mcu.service(McuNotificationService::Id), service);
    // The spy has to exist before receive, because it records just the signals emitted after its
    // construction.
    QSignalSpy acks(service, &McuNotificationService::acknowledgementReceived);
    service->receive(fromUnit(payload, quint8(messageClass)));

    if (acknowledged >= 0) {
        QCOMPARE(service->acknowledgements(), QVector<quint16>({ quint16(acknowledged) }));
        QCOMPARE(acks.count(), 1);
        QCOMPARE(acks.at(0).at(0).value<quint16>(), quint16(acknowledged));
    } else {
        QVERIFY(service->acknowledgements().isEmpty());
    }
    if (!audible.isEmpty()) {
        // A row that expects an audible must give three bytes, since at(2) asserts on a shorter
        // array.
        const McuNotificationService::Audible expected { quint8(audible.at(0)),
                                                         quint8(audible.at(1)),
                                                         quint8(audible.at(2)) };
        QCOMPARE(service->audibles().size(), 1);
        QVERIFY(service->audibles().at(0) == expected);
    } else {
        QVERIFY(service->audibles().isEmpty());
    }
    QCOMPARE(service->malformed().size(), malformed ? 1 : 0);
}

ORVANE_TEST_MAIN(TestMcuNotificationService)
#include "tst_mcunotificationservice.moc"
