#include "jsoneventcodec.h"
#include "testmain.h"

#include <QJsonDocument>
#include <QtTest>

using JsonEventCodec::Event;
Q_DECLARE_METATYPE(Event::Kind)

namespace {
QByteArray setTag(const QByteArray& name, const QByteArray& value)
{
    return R"({"msgtype":"event","event":{"eventName":"settag","name":)" + name + R"(,"value":)"
        + value + "}}";
}

QByteArray ack(const QByteArray& reference)
{
    return R"({"msgtype":"event","event":{"eventName":"acknotification","notificationAckRef":)"
        + reference + "}}";
}
} // namespace

// Received texts in, events or refusals out; the messages sent, as texts.
class TestJsonEventCodec : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void refused_data();
    void refused();
    void messages_data();
    void messages();
};

void TestJsonEventCodec::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Event::Kind>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("real");
    QTest::addColumn<QString>("debugLine");

    using K = Event::Kind;
    QTest::newRow("arm") << QByteArray(R"({"msgtype":"event","event":{"eventName":"arm"}})")
                         << K::Arm << 0 << 0 << 0.0 << "ARM";
    QTest::newRow("one key name at two levels")
        << QByteArray(R"({"msgtype":"event","event":{"eventName":"arm","msgtype":"x"}})") << K::Arm
        << 0 << 0 << 0.0 << "ARM";
    QTest::newRow("key names inside strings and arrays")
        << QByteArray(R"({"msgtype":"event","x":["event","event"],"event":{"eventName":"arm"}})")
        << K::Arm << 0 << 0 << 0.0 << "ARM";
    QTest::newRow("disarm") << QByteArray(R"({"msgtype":"event","event":{"eventName":"disarm"}})")
                            << K::Disarm << 0 << 0 << 0.0 << "DISARM";
    QTest::newRow("closeapp") << QByteArray(
        R"({"event":{"eventName":"closeapp"},"msgtype":"event"})")
                              << K::CloseApp << 0 << 0 << 0.0 << "CLOSEAPP";
    QTest::newRow("touch_mode 2") << setTag(R"("touch_mode")", R"("2")") << K::SetTouchMode << 2
                                  << 0 << 0.0 << "SETTAG touch_mode 2";
    QTest::newRow("touch_mode -1 kept for the controller to refuse")
        << setTag(R"("touch_mode")", R"("-1")") << K::SetTouchMode << -1 << 0 << 0.0
        << "SETTAG touch_mode -1";
    QTest::newRow("touch_mode huge clamped, not wrapped")
        << setTag(R"("touch_mode")", R"("4294967298")") << K::SetTouchMode << 2147483647 << 0 << 0.0
        << "SETTAG touch_mode 4294967298";
    QTest::newRow("led3 255") << setTag(R"("led3")", R"("255")") << K::SetLed << 3 << 255 << 0.0
                              << "SETTAG led3 255";
    QTest::newRow("led1 0") << setTag(R"("led1")", R"("0")") << K::SetLed << 1 << 0 << 0.0
                            << "SETTAG led1 0";
    QTest::newRow("led8 300 gives 255, never 44")
        << setTag(R"("led8")", R"("300")") << K::SetLed << 8 << 255 << 0.0 << "SETTAG led8 300";
    QTest::newRow("led2 -5 gives 0")
        << setTag(R"("led2")", R"("-5")") << K::SetLed << 2 << 0 << 0.0 << "SETTAG led2 -5";
    QTest::newRow("led4 many digits gives 255")
        << setTag(R"("led4")", R"("99999999999999999999999999")") << K::SetLed << 4 << 255 << 0.0
        << "SETTAG led4 99999999999999999999999999";
    QTest::newRow("backlight 0.5")
        << setTag(R"("backlightIntensity")", R"("0.5")") << K::SetBacklight << 0 << 0 << 0.5
        << "SETTAG backlightIntensity 0.5";
    QTest::newRow("backlight 7 left to the handler's clamp")
        << setTag(R"("backlightIntensity")", R"("7")") << K::SetBacklight << 0 << 0 << 7.0
        << "SETTAG backlightIntensity 7";
    QTest::newRow("ack 0") << ack("0") << K::AckNotification << 0 << 0 << 0.0
                           << "ACKNOTIFICATION 0";
    QTest::newRow("ack 65535") << ack("65535") << K::AckNotification << 65535 << 0 << 0.0
                               << "ACKNOTIFICATION 65535";
    QTest::newRow("ack 12.0 is whole")
        << ack("12.0") << K::AckNotification << 12 << 0 << 0.0 << "ACKNOTIFICATION 12";
}

void TestJsonEventCodec::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(Event::Kind, kind);
    QFETCH(int, number);
    QFETCH(int, value);
    QFETCH(double, real);
    QFETCH(QString, debugLine);

    const Event event = JsonEventCodec::decode(text);
    QCOMPARE(event.message, debugLine);
    QCOMPARE(event.kind, kind);
    QCOMPARE(event.number, number);
    QCOMPARE(event.value, value);
    QCOMPARE(event.real, real);
}

void TestJsonEventCodec::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("warning");

    const QString notText = "Failed to parse settag event - value is not a number given as text - ";
    const QString notWhole = "Failed to parse settag event - value is not a whole number - ";
    const QString unknownTag = "Failed to parse settag event - unknown tag - ";
    const QString badReference = "Failed to parse acknotification event - notificationAckRef is "
                                 "not a whole number from 0 to 65535";

    QTest::newRow("not JSON") << QByteArray("hello")
                              << "Failed to parse JSON text - illegal value at offset 1";
    QTest::newRow("empty text") << QByteArray()
                                << "Failed to parse JSON text - illegal value at offset 0";
    QTest::newRow("empty object") << QByteArray("{}")
                                  << "Failed to parse JSON object - msg.isEmpty";
    QTest::newRow("array") << QByteArray("[1]") << "Failed to parse JSON object - msg.isEmpty";
    QTest::newRow("msgtype command") << QByteArray(R"({"msgtype":"command"})")
                                     << "Failed to parse event JSON object - msgtype - command";
    QTest::newRow("msgtype missing") << QByteArray(R"({"event":{"eventName":"arm"}})")
                                     << "Failed to parse event JSON object - msgtype - ";
    QTest::newRow("event as text") << QByteArray(R"({"msgtype":"event","event":"arm"})")
                                   << "Failed to parse event JSON object - unknown object";
    QTest::newRow("unknown event")
        << QByteArray(R"({"msgtype":"event","event":{"eventName":"reboot"}})")
        << "Failed to parse event JSON object - unknown event - reboot";
    QTest::newRow("touch_mode as the number 2")
        << setTag(R"("touch_mode")", "2") << notText + "touch_mode";
    QTest::newRow("touch_mode empty")
        << setTag(R"("touch_mode")", R"("")") << notWhole + "touch_mode";
    QTest::newRow("touch_mode missing value")
        << QByteArray(R"({"msgtype":"event","event":{"eventName":"settag","name":"touch_mode"}})")
        << notText + "touch_mode";
    QTest::newRow("touch_mode 2.5")
        << setTag(R"("touch_mode")", R"("2.5")") << notWhole + "touch_mode";
    QTest::newRow("led3 abc") << setTag(R"("led3")", R"("abc")") << notWhole + "led3";
    QTest::newRow("led3 sign only") << setTag(R"("led3")", R"("-")") << notWhole + "led3";
    QTest::newRow("led3 1e2") << setTag(R"("led3")", R"("1e2")") << notWhole + "led3";
    QTest::newRow("led3 null") << setTag(R"("led3")", "null") << notText + "led3";
    QTest::newRow("backlight empty")
        << setTag(R"("backlightIntensity")", R"("")") << notText + "backlightIntensity";
    QTest::newRow("backlight nan")
        << setTag(R"("backlightIntensity")", R"("nan")") << notText + "backlightIntensity";
    QTest::newRow("backlight inf")
        << setTag(R"("backlightIntensity")", R"("inf")") << notText + "backlightIntensity";
    QTest::newRow("backlight 1e999")
        << setTag(R"("backlightIntensity")", R"("1e999")") << notText + "backlightIntensity";
    QTest::newRow("backlight abc")
        << setTag(R"("backlightIntensity")", R"("abc")") << notText + "backlightIntensity";
    QTest::newRow("backlight as the number 1")
        << setTag(R"("backlightIntensity")", "1") << notText + "backlightIntensity";
    QTest::newRow("led0") << setTag(R"("led0")", R"("1")") << unknownTag + "led0";
    QTest::newRow("led9") << setTag(R"("led9")", R"("1")") << unknownTag + "led9";
    QTest::newRow("led10") << setTag(R"("led10")", R"("1")") << unknownTag + "led10";
    QTest::newRow("led") << setTag(R"("led")", R"("1")") << unknownTag + "led";
    QTest::newRow("name not a string") << setTag("3", R"("1")") << unknownTag;
    QTest::newRow("other tag") << setTag(R"("arm_state")", R"("1")") << unknownTag + "arm_state";
    QTest::newRow("ack missing") << QByteArray(
        R"({"msgtype":"event","event":{"eventName":"acknotification"}})")
                                 << badReference;
    QTest::newRow("ack -1") << ack("-1") << badReference;
    QTest::newRow("ack 65536") << ack("65536") << badReference;
    QTest::newRow("ack 4294967296") << ack("4294967296") << badReference;
    QTest::newRow("ack 1.5") << ack("1.5") << badReference;
    QTest::newRow("ack as text") << ack(R"("7")") << badReference;
    QTest::newRow("ack null") << ack("null") << badReference;
    const QString duplicate = "Failed to parse JSON text - duplicate key";
    QTest::newRow("event given twice") << QByteArray(
        R"({"msgtype":"event","event":{"eventName":"arm"},"event":{"eventName":"arm"}})")
                                       << duplicate;
    QTest::newRow("key given twice, once escaped")
        << QByteArray(R"({"msgtype":"event","msgtyp\u0065":"event"})") << duplicate;
    QTest::newRow("nested key given twice")
        << QByteArray(R"({"msgtype":"event","event":{"eventName":"arm","eventName":[1]}})")
        << duplicate;
}

void TestJsonEventCodec::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, warning);

    const Event event = JsonEventCodec::decode(text);
    QCOMPARE(event.kind, Event::Kind::Refused);
    QCOMPARE(event.message, warning);
}

void TestJsonEventCodec::messages_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("process data") << JsonEventCodec::processData(
        7, "led_control_1_to_8", { { "arm_state", 1 }, { "name", "x" } })
                                  << QByteArray(R"({"counter":7,"msgtype":"processdata",)"
                                                R"("payload":{"arm_state":1,"name":"x"},)"
                                                R"("trigger":"led_control_1_to_8"})");
    QTest::newRow("process data, empty payload")
        << JsonEventCodec::processData(0, "periodicupdate", {})
        << QByteArray(
               R"({"counter":0,"msgtype":"processdata","payload":{},"trigger":"periodicupdate"})");
    QTest::newRow("popup notification")
        << JsonEventCodec::notification("Low battery", NOTIFICATION_ID_T(3), 65535, 2, true)
        << QByteArray(R"({"msgtype":"event","notification":{"id":3,"message":"Low battery",)"
                      R"("popup":true,"reference":65535,"severity":2}})");
    QTest::newRow("received command") << JsonEventCodec::receivedCommand("start \"pump\"")
                                      << QByteArray(R"({"msgtype":"event","recvcmd":{"cmd":)"
                                                    R"("start \"pump\""}})");
    QTest::newRow("error") << JsonEventCodec::error("Failed to parse JSON object - msg.isEmpty")
                           << QByteArray(R"({"error":{"message":"Failed to parse JSON object - )"
                                         R"(msg.isEmpty"},"msgtype":"event"})");
}

void TestJsonEventCodec::messages()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(text, expected);
}

ORVANE_TEST_MAIN(TestJsonEventCodec)
#include "tst_jsoneventcodec.moc"
