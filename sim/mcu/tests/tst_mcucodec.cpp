/*
 * Runs McuCodec in both directions over fixed byte strings: messages are framed and compared with
 * expected wire bytes, then wire bytes are decoded and, once the CRC holds, parsed back into
 * message fields. Damaged and incomplete lines show how decode() reports a missing start byte
 * apart from a failed CRC. No simulator, tty or event loop takes part.
 */
#include "mcucodec.h"
#include "testmain.h"

#include <QtTest>

// The simulator's own codec, checked against the link's published vectors so
// that the library and the simulator are each held to the wire, not to each
// other.
class TestMcuCodec : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValue();
    void frames_data();
    void frames();
    void decodeRejects_data();
    void decodeRejects();
    void roundTripEveryByteValue();
};

void TestMcuCodec::crcCheckValue()
{
    // The result for the nine digits is the check value of CRC-32/MPEG-2. Empty input gives back
    // the start value FFFFFFFF, so there is no final inversion.
    QCOMPARE(McuCodec::crc("123456789"), 0x0376E6E7u);
    QCOMPARE(McuCodec::crc(QByteArray()), 0xFFFFFFFFu);
}

void TestMcuCodec::frames_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("acknowledgement C5 01")
        << QByteArray::fromHex("c501") << QByteArray::fromHex("82c50150812d6b0a");
    QTest::newRow("RESET 40 00 00")
        << QByteArray::fromHex("400000") << QByteArray::fromHex("82400000c14f5cc00a");
    // 82 is the start byte, so as data it travels as the pair 90 02: three message bytes take four
    // on the wire.
    QTest::newRow("escaped 40 00 82")
        << QByteArray::fromHex("400082") << QByteArray::fromHex("82400090 02a1c187400a");
}

void TestMcuCodec::frames()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, wire);
    QCOMPARE(McuCodec::frame(message).toHex(' '), wire.toHex(' '));
    const McuCodec::Decoded decoded = McuCodec::decode(wire);
    QVERIFY(decoded.crcOk);
    QCOMPARE(decoded.messageBytes, message);
    McuMessage parsed;
    QVERIFY(McuCodec::parse(decoded.messageBytes, &parsed));
    QCOMPARE(McuCodec::message(parsed), message);
}

void TestMcuCodec::decodeRejects_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("startFound");
    QTest::addColumn<bool>("crcOk");
    const QByteArray good = QByteArray::fromHex("82400000c14f5cc00a");
    QByteArray flipped = good;
    // Index 5 is the second CRC byte, 4F turned into 4E: the start byte is still found and only
    // the check fails.
    flipped[5] = char(flipped[5] ^ 0x01);
    QTest::newRow("good") << good << true << true;
    QTest::newRow("one bit flipped") << flipped << true << false;
    QTest::newRow("no start byte") << good.mid(1) << false << false;
    QTest::newRow("noise before start is skipped")
        << QByteArray::fromHex("112233") + good << true << true;
    // Two bytes lie between start and end, fewer than the four of a CRC.
    QTest::newRow("too short for a CRC") << QByteArray::fromHex("8201020a") << true << false;
    QTest::newRow("only the end byte") << QByteArray::fromHex("0a") << false << false;
}

void TestMcuCodec::decodeRejects()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, startFound);
    QFETCH(bool, crcOk);
    const McuCodec::Decoded decoded = McuCodec::decode(line);
    QCOMPARE(decoded.startFound, startFound);
    QCOMPARE(decoded.crcOk, crcOk);
}

void TestMcuCodec::roundTripEveryByteValue()
{
    QByteArray payload;
    for (int value = 0; value < 256; ++value)
        payload.append(char(value));
    const QByteArray wire = McuCodec::frame(McuCodec::message(1, 63, 5, payload));
    // The payload holds 0A and 82 once each, so a count of one means that those were escaped and
    // only the delimiters are left.
    QCOMPARE(wire.count(char(McuCodec::End)), 1);
    QCOMPARE(wire.count(char(McuCodec::Start)), 1);
    McuMessage parsed;
    const McuCodec::Decoded decoded = McuCodec::decode(wire);
    QVERIFY(decoded.crcOk);
    QVERIFY(McuCodec::parse(decoded.messageBytes, &parsed));
    QCOMPARE(int(parsed.messageClass), 1);
    QCOMPARE(int(parsed.packetNumber), 63);
    QCOMPARE(int(parsed.serviceId), 5);
    QCOMPARE(parsed.payload, payload);
}

ORVANE_TEST_MAIN(TestMcuCodec)
#include "tst_mcucodec.moc"
