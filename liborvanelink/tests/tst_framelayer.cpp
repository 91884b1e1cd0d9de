#include "framelayer.h"
#include "messagelayer.h"
#include "testmain.h"

#include <QtTest>

// Byte stuffing of internal-link frames, and the message layer's CRC around
// it, in the order the transport layer calls them.
class TestFrameLayer : public QObject
{
    Q_OBJECT
private slots:
    void linkVectors_data();
    void linkVectors();
    void stuffing_data();
    void stuffing();
    void unstuffing_data();
    void unstuffing();
    void everyLengthRoundTrips();
    void framingBytesOnlyAtTheEnds();
    void messageLayer();
};

void TestFrameLayer::linkVectors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("acknowledgement C5 01")
        << QByteArray::fromHex("c501") << QByteArray::fromHex("82c50150812d6b0a");
    QTest::newRow("RESET 40 00 00")
        << QByteArray::fromHex("400000") << QByteArray::fromHex("82400000c14f5cc00a");
    QTest::newRow("40 00 82 with an escape")
        << QByteArray::fromHex("400082") << QByteArray::fromHex("8240009002a1c187400a");
}

// Sending: header, MessageLayer::add, FrameLayer::add. Receiving:
// FrameLayer::remove, MessageLayer::check, MessageLayer::remove.
void TestFrameLayer::linkVectors()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, frame);
    MessageLayer messages;
    FrameLayer frames;

    QByteArray withCrc = message;
    messages.add(withCrc);
    QCOMPARE(frames.add(withCrc).toHex(' '), frame.toHex(' '));

    QByteArray received = frames.remove(frame);
    QCOMPARE(received.toHex(' '), withCrc.toHex(' '));
    QVERIFY(messages.check(received));
    messages.remove(received);
    QCOMPARE(received, message);
}

void TestFrameLayer::stuffing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("stuffed");
    QTest::newRow("nothing to escape")
        << QByteArray::fromHex("0001027f80ff") << QByteArray::fromHex("0001027f80ff");
    QTest::newRow("end byte") << QByteArray::fromHex("0a") << QByteArray::fromHex("908a");
    QTest::newRow("start byte") << QByteArray::fromHex("82") << QByteArray::fromHex("9002");
    QTest::newRow("escape byte") << QByteArray::fromHex("90") << QByteArray::fromHex("9010");
    QTest::newRow("escaped forms are not escaped again")
        << QByteArray::fromHex("8a0210") << QByteArray::fromHex("8a0210");
    QTest::newRow("carriage return passes")
        << QByteArray::fromHex("0d") << QByteArray::fromHex("0d");
    QTest::newRow("all three in a row")
        << QByteArray::fromHex("0a8290") << QByteArray::fromHex("908a90029010");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFrameLayer::stuffing()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, stuffed);
    FrameLayer frames;
    QCOMPARE(frames.parseData(data, FrameLayer::ADD).toHex(' '), stuffed.toHex(' '));
    QCOMPARE(frames.add(data).toHex(' '), (QByteArray(1, '\x82') + stuffed + '\n').toHex(' '));
}

void TestFrameLayer::unstuffing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("escaped end byte") << QByteArray::fromHex("908a") << QByteArray::fromHex("0a");
    QTest::newRow("escape then raw end byte decodes it")
        << QByteArray::fromHex("900a") << QByteArray::fromHex("8a");
    QTest::newRow("escape then raw start byte decodes it")
        << QByteArray::fromHex("9082") << QByteArray::fromHex("02");
    QTest::newRow("stray start and end bytes vanish")
        << QByteArray::fromHex("01820a02") << QByteArray::fromHex("0102");
    QTest::newRow("trailing escape is dropped")
        << QByteArray::fromHex("010290") << QByteArray::fromHex("0102");
    QTest::newRow("lone escape") << QByteArray::fromHex("90") << QByteArray();
    QTest::newRow("double escape") << QByteArray::fromHex("909010") << QByteArray::fromHex("1010");
    QTest::newRow("frame bytes only") << QByteArray::fromHex("820a") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFrameLayer::unstuffing()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, plain);
    FrameLayer frames;
    QCOMPARE(frames.parseData(data, FrameLayer::REMOVE).toHex(' '), plain.toHex(' '));
    QCOMPARE(frames.remove(data).toHex(' '), plain.toHex(' '));
}

void TestFrameLayer::everyLengthRoundTrips()
{
    FrameLayer frames;
    QByteArray message;
    for (int length = 0; length <= 600; ++length) {
        const QByteArray frame = frames.add(message);
        QCOMPARE(frames.remove(frame), message);
        message.append(char((length * 37 + 0x0A) & 0xFF)); // hits 0x0A, 0x82 and 0x90 often
    }
}

void TestFrameLayer::framingBytesOnlyAtTheEnds()
{
    QByteArray everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue.append(char(value));
    FrameLayer frames;
    const QByteArray frame = frames.add(everyValue);
    QCOMPARE(frame.count('\n'), 1);
    QCOMPARE(frame.count('\x82'), 1);
    QCOMPARE(quint8(frame.front()), FrameLayer::stx);
    QCOMPARE(quint8(frame.back()), FrameLayer::etx);
    QCOMPARE(frame.size(), 256 + 3 + 2);
    QCOMPARE(frames.remove(frame), everyValue);
}

void TestFrameLayer::messageLayer()
{
    MessageLayer messages;
    QByteArray data("123456789");
    messages.add(data);
    QCOMPARE(data.right(4).toHex(), QByteArray("0376e6e7"));
    QVERIFY(messages.check(data));
    data[0] = '0';
    QVERIFY(!messages.check(data));
    messages.remove(data);
    QCOMPARE(data, QByteArray("023456789"));
    QVERIFY(!messages.check(QByteArray()));
}

ORVANE_TEST_MAIN(TestFrameLayer)
#include "tst_framelayer.moc"
