#include "notificationcodec.h"
#include "testbytes.h"
#include "testmain.h"

#include <QtTest>

Q_DECLARE_METATYPE(NotificationCodec::Kind)

namespace {

// "00 07 00 0D 00 <target> <severity> 00" followed by the given text bytes.
QByteArray notification(quint8 target, quint8 severity, const QByteArray& text)
{
    QByteArray payload = hex("00 07 00 0D 00");
    payload.append(char(target));
    payload.append(char(severity));
    payload.append(char(0));
    return payload + text;
}

} // namespace

// Service-3 payloads both ways, as bytes in and values out.
class TestNotificationCodec : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void tooShortLeavesTheMessageAlone_data();
    void tooShortLeavesTheMessageAlone();
    void acknowledgement_data();
    void acknowledgement();
    void audible_data();
    void audible();
};

void TestNotificationCodec::decode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<NotificationCodec::Kind>("kind");
    QTest::addColumn<int>("messageId");
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("notificationId");
    QTest::addColumn<int>("target");
    QTest::addColumn<OrvaneLinkDefines::NotificationSeverity>("severity");
    QTest::addColumn<int>("acknowledge");
    QTest::addColumn<QString>("message");

    using K = NotificationCodec::Kind;
    using D = OrvaneLinkDefines;
    const QByteArray stop = QByteArray("Stop") + '\0';

    QTest::newRow("popup alarm Stop, reference 7, kind 13")
        << notification(2, 2, stop) << K::Notification << 0 << 7 << 13 << 2 << D::ALARM << 0
        << "Stop";
    QTest::newRow("plain target 0, unknown severity 9 reads INFO")
        << notification(0, 9, stop) << K::Notification << 0 << 7 << 13 << 0 << D::INFO << 0
        << "Stop";
    QTest::newRow("severity 1 is WARNING") << notification(1, 1, stop) << K::Notification << 0 << 7
                                           << 13 << 1 << D::WARNING << 0 << "Stop";
    QTest::newRow("severity 0 is INFO") << notification(2, 0, stop) << K::Notification << 0 << 7
                                        << 13 << 2 << D::INFO << 0 << "Stop";
    QTest::newRow("exactly 8 bytes gives an empty text")
        << notification(2, 2, QByteArray()) << K::Notification << 0 << 7 << 13 << 2 << D::ALARM << 0
        << "";
    QTest::newRow("bytes after the first NUL are ignored")
        << notification(0, 0, QByteArray("Stop\0garbage\0more", 17)) << K::Notification << 0 << 7
        << 13 << 0 << D::INFO << 0 << "Stop";
    QTest::newRow("text without NUL runs to the end")
        << notification(0, 0, "Drop detected") << K::Notification << 0 << 7 << 13 << 0 << D::INFO
        << 0 << "Drop detected";
    QTest::newRow("NUL right at the text start gives an empty text")
        << notification(0, 0, QByteArray("\0Stop", 5)) << K::Notification << 0 << 7 << 13 << 0
        << D::INFO << 0 << "";
    QTest::newRow("UTF-8 text with a NUL") << notification(0, 2,
                                                           QByteArray("N\xC3\xB8"
                                                                      "dstopp \xE2\x9A\xA0\0x",
                                                                      15))
                                           << K::Notification << 0 << 7 << 13 << 0 << D::ALARM << 0
                                           << QString::fromUtf8("N\xC3\xB8"
                                                                "dstopp \xE2\x9A\xA0");
    QTest::newRow("reference and kind 65535 stay unsigned")
        << hex("00 FF FF FF FF 00 00 05") << K::Notification << 0 << 65535 << 65535 << 0 << D::INFO
        << 5 << "";
    QTest::newRow("little-endian reference 0x1234 and kind 0x0102")
        << hex("00 34 12 02 01 00 00 00") << K::Notification << 0 << 0x1234 << 0x0102 << 0
        << D::INFO << 0 << "";
    QTest::newRow("acknowledge byte carried as received")
        << hex("00 01 00 01 00 00 00 AA") << K::Notification << 0 << 1 << 1 << 0 << D::INFO << 0xAA
        << "";
    QTest::newRow("message id 2 is read as a notification")
        << hex("02 01 00 01 00 02 01 00") << K::Notification << 2 << 1 << 1 << 2 << D::WARNING << 0
        << "";
    QTest::newRow("message id 255 is read as a notification")
        << hex("FF 01 00 01 00 00 00 00") << K::Notification << 255 << 1 << 1 << 0 << D::INFO << 0
        << "";
    QTest::newRow("withdrawal 01 34 12 is 4660")
        << hex("01 34 12") << K::Withdrawal << 1 << 4660 << 0 << 0 << D::INFO << 0 << "";
    QTest::newRow("withdrawal of 2 bytes takes byte 1 alone")
        << hex("01 34") << K::Withdrawal << 1 << 52 << 0 << 0 << D::INFO << 0 << "";
    QTest::newRow("withdrawal ignores bytes after the third")
        << hex("01 FF FF 09 09 09 09 09 09") << K::Withdrawal << 1 << 65535 << 0 << 0 << D::INFO
        << 0 << "";
}

void TestNotificationCodec::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(NotificationCodec::Kind, kind);
    QFETCH(int, messageId);
    QFETCH(int, reference);
    QFETCH(int, notificationId);
    QFETCH(int, target);
    QFETCH(OrvaneLinkDefines::NotificationSeverity, severity);
    QFETCH(int, acknowledge);
    QFETCH(QString, message);

    NOTIFICATION_MSG_T msg;
    QCOMPARE(NotificationCodec::decode(payload, &msg), kind);
    QCOMPARE(int(msg.messageId), messageId);
    QCOMPARE(msg.reference, reference);
    QCOMPARE(int(msg.notificationId), notificationId);
    QCOMPARE(int(msg.target), target);
    QCOMPARE(msg.severity, severity);
    QCOMPARE(int(msg.acknowledge), acknowledge);
    QCOMPARE(msg.message, message);
}

void TestNotificationCodec::tooShortLeavesTheMessageAlone_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte withdrawal") << hex("01");
    QTest::newRow("one byte notification") << hex("00");
    QTest::newRow("notification of 2 bytes") << hex("00 07");
    QTest::newRow("notification of 5 bytes") << hex("00 07 00 0D 00");
    QTest::newRow("notification of 7 bytes") << hex("00 07 00 0D 00 02 02");
}

void TestNotificationCodec::tooShortLeavesTheMessageAlone()
{
    QFETCH(QByteArray, payload);
    NOTIFICATION_MSG_T msg;
    msg.reference = 4242;
    msg.message = QStringLiteral("untouched");
    QCOMPARE(NotificationCodec::decode(payload, &msg), NotificationCodec::Kind::TooShort);
    QCOMPARE(msg.reference, 4242);
    QCOMPARE(msg.message, QStringLiteral("untouched"));
}

void TestNotificationCodec::acknowledgement_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("300") << 300 << hex("02 2C 01");
    QTest::newRow("0") << 0 << hex("02 00 00");
    QTest::newRow("65535") << 65535 << hex("02 FF FF");
    QTest::newRow("-1 in two's complement") << -1 << hex("02 FF FF");
    QTest::newRow("-2 in two's complement") << -2 << hex("02 FE FF");
    QTest::newRow("65536 keeps the low 16 bits") << 65536 << hex("02 00 00");
}

void TestNotificationCodec::acknowledgement()
{
    QFETCH(int, reference);
    QFETCH(QByteArray, payload);
    QCOMPARE(NotificationCodec::encodeAcknowledgement(reference).toHex(' '), payload.toHex(' '));
}

void TestNotificationCodec::audible_data()
{
    QTest::addColumn<bool>("isBuzzer");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("longSignal");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("buzzer 3 long") << true << 3 << 0 << true << hex("03 00 00 67");
    QTest::newRow("buzzer 200 long keeps the low 8 bits of 300")
        << true << 200 << 0 << true << hex("03 00 00 2C");
    QTest::newRow("buzzer 1 short") << true << 1 << 0 << false << hex("03 00 00 01");
    QTest::newRow("buzzer 0 is none") << true << 0 << 0 << false << hex("03 00 00 00");
    QTest::newRow("buzzer -1 keeps the low 8 bits")
        << true << -1 << 0 << false << hex("03 00 00 FF");
    QTest::newRow("vibrate left 4 short") << false << 4 << 0 << false << hex("03 04 00 00");
    QTest::newRow("vibrate right 2 short") << false << 2 << 1 << false << hex("03 00 02 00");
    QTest::newRow("vibrate both 1 long") << false << 1 << 2 << true << hex("03 65 65 00");
    QTest::newRow("vibrate motor 5 sends nothing") << false << 1 << 5 << false << QByteArray();
    QTest::newRow("vibrate motor -1 sends nothing") << false << 1 << -1 << false << QByteArray();
}

void TestNotificationCodec::audible()
{
    QFETCH(bool, isBuzzer);
    QFETCH(int, pulses);
    QFETCH(int, motor);
    QFETCH(bool, longSignal);
    QFETCH(QByteArray, payload);
    const QByteArray encoded = isBuzzer
        ? NotificationCodec::encodeBuzzer(pulses, longSignal)
        : NotificationCodec::encodeVibration(pulses, motor, longSignal);
    QCOMPARE(encoded.toHex(' '), payload.toHex(' '));
}

ORVANE_TEST_MAIN(TestNotificationCodec)
#include "tst_notificationcodec.moc"
