#include "baseunitcodec.h"
#include "baseunitframereader.h"
#include "testbytes.h"
#include "testmain.h"

#include <QtTest>

Q_DECLARE_METATYPE(BaseUnitFrameReader::Result)

// The simulator's own G-link codec, held to the published example frames so
// that it and the library are each checked against the wire, not against
// each other.
class TestBaseUnitCodec : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValue();
    void exampleFrames_data();
    void exampleFrames();
    void initExample();
    void headerRejects_data();
    void headerRejects();
    void everyHeaderByteIsCovered();
    void initAckBody_data();
    void initAckBody();
    void shortInitBody();
    void damagedFrames();
    void readerSplitAtEveryByte();
    void readerJoinedFrames();
    void readerErrors_data();
    void readerErrors();
    void periodicBodies_data();
    void periodicBodies();
};

void TestBaseUnitCodec::crcCheckValue()
{
    QCOMPARE(BaseUnitCodec::crc("123456789"), 0x0376E6E7u);
    QCOMPARE(BaseUnitCodec::crc(QByteArray()), 0xFFFFFFFFu);
}

void TestBaseUnitCodec::exampleFrames_data()
{
    QTest::addColumn<int>("msgType");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("stream");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("heartbeat") << 0 << 0 << 1 << QByteArray(4, '\0')
                               << hex("04 00 01 00 00 00 00 00 00 00 00 00 00 E8 E3 28 2C"
                                      " 00 00 00 00 00 00 00 00");
    QTest::newRow("acknowledgement of the heartbeat")
        << 1 << 0 << 1 << QByteArray()
        << hex("00 00 01 00 01 00 00 00 00 00 00 00 00 B5 31 FC 87 00 00 00 00");
    QTest::newRow("CMD 01 02") << 0 << 3 << 0 << hex("01 02")
                               << hex("02 00 00 03 00 00 00 00 00 00 00 00 00 EE 64 9D AC"
                                      " 01 02 DB 9B FA B2");
    QTest::newRow("M_STOP") << 0 << 7 << 1 << QByteArray()
                            << hex("00 00 01 07 00 00 00 00 00 00 00 00 00 C9 81 11 0D"
                                   " 00 00 00 00");
}

void TestBaseUnitCodec::exampleFrames()
{
    QFETCH(int, msgType);
    QFETCH(int, msgId);
    QFETCH(int, stream);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, wire);

    const QByteArray built = msgType == BaseUnitCodec::TypeAck
        ? BaseUnitCodec::ack(quint8(msgId), quint8(stream))
        : BaseUnitCodec::message(quint8(msgId), body);
    QCOMPARE(built.toHex(' '), wire.toHex(' '));

    BaseUnitFrameReader reader;
    reader.append(wire);
    BaseUnitFrameReader::Frame frame;
    QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::Frame);
    QCOMPARE(int(frame.header.msgType), msgType);
    QCOMPARE(int(frame.header.msgId), msgId);
    QCOMPARE(int(frame.header.stream), stream);
    QCOMPARE(int(frame.header.size), body.size());
    QCOMPARE(frame.body, body);
    QCOMPARE(frame.raw, wire);
    QCOMPARE(reader.pendingBytes(), 0);
}

void TestBaseUnitCodec::initExample()
{
    BaseUnitInit init;
    init.remoteId = 0x1234;
    init.baseId = 5;
    init.digest = hex("000102030405060708090A0B0C0D0E0F");
    const QByteArray body
        = hex("00 00 34 12 05 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    QCOMPARE(BaseUnitCodec::encodeInit(init).toHex(' '), body.toHex(' '));
    const QByteArray wire
        = hex("16 00 01 01 00 00 00 00 00 00 00 00 00 0B 31 F9 AC") + body + hex("C3 14 AF FB");
    QCOMPARE(BaseUnitCodec::message(BaseUnitCodec::Init, body).toHex(' '), wire.toHex(' '));
    QCOMPARE(wire.size(), 43);

    const BaseUnitInit decoded = BaseUnitCodec::decodeInit(body);
    QCOMPARE(decoded.majVersion, quint8(0));
    QCOMPARE(decoded.minVersion, quint8(0));
    QCOMPARE(decoded.remoteId, quint16(0x1234));
    QCOMPARE(decoded.baseId, quint16(5));
    QCOMPARE(decoded.digest, init.digest);
}

void TestBaseUnitCodec::headerRejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const QByteArray header = hex("02 00 00 03 00 00 00 00 00 00 00 00 00 EE 64 9D AC");
    QTest::newRow("good") << header << true;
    QTest::newRow("16 bytes") << header.left(16) << false;
    QTest::newRow("30 bytes: the first 17 count") << header + QByteArray(13, '\x55') << true;
    QByteArray reserved = header;
    reserved[10] = '\x01';
    QTest::newRow("reserved byte changed") << reserved << false;
}

void TestBaseUnitCodec::headerRejects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    BaseUnitHeader header;
    QCOMPARE(BaseUnitCodec::decodeHeader(bytes, &header), ok);
    if (ok) {
        QCOMPARE(header.size, quint16(2));
        QCOMPARE(header.msgId, quint8(BaseUnitCodec::Cmd));
    }
}

void TestBaseUnitCodec::everyHeaderByteIsCovered()
{
    BaseUnitHeader header;
    header.size = 0x1234;
    header.stream = 1;
    header.msgId = BaseUnitCodec::BaseStatus;
    header.msgType = BaseUnitCodec::TypeMsg;
    header.time = 0xA1B2C3D4;
    const QByteArray bytes = BaseUnitCodec::encodeHeader(header);
    QCOMPARE(bytes.size(), BaseUnitCodec::HeaderBytes);
    BaseUnitHeader decoded;
    QVERIFY(BaseUnitCodec::decodeHeader(bytes, &decoded));
    QCOMPARE(decoded.size, header.size);
    QCOMPARE(decoded.stream, header.stream);
    QCOMPARE(decoded.msgId, header.msgId);
    QCOMPARE(decoded.msgType, header.msgType);
    QCOMPARE(decoded.time, header.time);
    QCOMPARE(bytes.mid(5, 4), hex("D4 C3 B2 A1"));
    for (int i = 0; i < bytes.size(); ++i) {
        QByteArray changed = bytes;
        changed[i] = char(changed.at(i) ^ 0x10);
        QVERIFY2(!BaseUnitCodec::decodeHeader(changed, &decoded), qPrintable(QString::number(i)));
    }
}

void TestBaseUnitCodec::initAckBody_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("3-byte text") << QByteArray("abc") << QByteArray("abc") + QByteArray(37, '\0');
    QTest::newRow("50-byte text, cut to 40") << QByteArray(50, 'x') << QByteArray(40, 'x');
    QTest::newRow("no text") << QByteArray() << QByteArray(40, '\0');
}

void TestBaseUnitCodec::initAckBody()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sent);
    const QByteArray body = BaseUnitCodec::encodeInitAck(0x0105, text);
    QCOMPARE(body.size(), BaseUnitCodec::InitAckBodyBytes);
    QCOMPARE(body.left(2), hex("05 01"));
    QCOMPARE(body.mid(2), sent);
    quint16 code = 0;
    QByteArray decoded;
    QVERIFY(BaseUnitCodec::decodeInitAck(body, &code, &decoded));
    QCOMPARE(code, quint16(0x0105));
    QCOMPARE(decoded, text.left(40));
}

void TestBaseUnitCodec::shortInitBody()
{
    const BaseUnitInit init = BaseUnitCodec::decodeInit(hex("01 02 34"));
    QCOMPARE(init.majVersion, quint8(1));
    QCOMPARE(init.minVersion, quint8(2));
    QCOMPARE(init.remoteId, quint16(0));
    QCOMPARE(init.baseId, quint16(0));
    QCOMPARE(init.digest, QByteArray(16, '\0'));
}

void TestBaseUnitCodec::damagedFrames()
{
    const QByteArray frame = BaseUnitCodec::message(BaseUnitCodec::Cmd, hex("01 02"));
    QVERIFY(BaseUnitCodec::frameCrcOk(frame));
    const QByteArray badFrame = BaseUnitCodec::withBadFrameCrc(frame);
    BaseUnitHeader header;
    QVERIFY(BaseUnitCodec::decodeHeader(badFrame, &header));
    QVERIFY(!BaseUnitCodec::frameCrcOk(badFrame));
    const QByteArray badHeader = BaseUnitCodec::withBadHeaderCrc(frame);
    QVERIFY(!BaseUnitCodec::decodeHeader(badHeader, &header));
    QCOMPARE(badHeader.size(), frame.size());
}

void TestBaseUnitCodec::readerSplitAtEveryByte()
{
    const QByteArray wire = BaseUnitCodec::message(BaseUnitCodec::BaseStatus, hex("0A 0B 0C"));
    for (int cut = 1; cut < wire.size(); ++cut) {
        BaseUnitFrameReader reader;
        BaseUnitFrameReader::Frame frame;
        reader.append(wire.left(cut));
        QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::NeedMore);
        reader.append(wire.mid(cut));
        QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::Frame);
        QCOMPARE(frame.body, hex("0A 0B 0C"));
        QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::NeedMore);
    }
    BaseUnitFrameReader reader;
    BaseUnitFrameReader::Frame frame;
    int frames = 0;
    for (const char byte : wire) {
        reader.append(QByteArray(1, byte));
        if (reader.next(&frame) == BaseUnitFrameReader::Result::Frame)
            ++frames;
    }
    QCOMPARE(frames, 1);
}

void TestBaseUnitCodec::readerJoinedFrames()
{
    BaseUnitFrameReader reader;
    reader.append(BaseUnitCodec::message(BaseUnitCodec::Cmd, hex("01"))
                  + BaseUnitCodec::ack(BaseUnitCodec::Init, 1)
                  + BaseUnitCodec::message(BaseUnitCodec::MachineStop, QByteArray()).left(5));
    BaseUnitFrameReader::Frame frame;
    QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::Frame);
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::Cmd));
    QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::Frame);
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeAck));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::Init));
    QCOMPARE(reader.next(&frame), BaseUnitFrameReader::Result::NeedMore);
    QCOMPARE(reader.pendingBytes(), 5);
}

void TestBaseUnitCodec::readerErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<BaseUnitFrameReader::Result>("result");
    const QByteArray good = BaseUnitCodec::message(BaseUnitCodec::Cmd, hex("01 02"));
    QTest::newRow("frame CRC wrong, next frame behind it") << BaseUnitCodec::withBadFrameCrc(good)
            + good << BaseUnitFrameReader::Result::FrameCrcError;
    QTest::newRow("header CRC wrong")
        << BaseUnitCodec::withBadHeaderCrc(good) << BaseUnitFrameReader::Result::HeaderCrcError;
    QTest::newRow("17 bytes of noise")
        << QByteArray(17, '\x55') << BaseUnitFrameReader::Result::HeaderCrcError;
}

void TestBaseUnitCodec::readerErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(BaseUnitFrameReader::Result, result);
    BaseUnitFrameReader reader;
    reader.append(bytes);
    BaseUnitFrameReader::Frame frame;
    QCOMPARE(reader.next(&frame), result);
    QCOMPARE(frame.raw, bytes);
    QCOMPARE(reader.pendingBytes(), 0); // a stream that failed once is not trusted further
}

void TestBaseUnitCodec::periodicBodies_data()
{
    QTest::addColumn<int>("tableBytes");
    QTest::addColumn<QList<int>>("blockBytes");
    QTest::newRow("empty table: one block") << 0 << QList<int> { 0 };
    QTest::newRow("200 bytes: one block") << 200 << QList<int> { 200 };
    QTest::newRow("350 bytes: 200 + 150") << 350 << QList<int> { 200, 150 };
    QTest::newRow("401 bytes: three blocks") << 401 << QList<int> { 200, 200, 1 };
}

void TestBaseUnitCodec::periodicBodies()
{
    QFETCH(int, tableBytes);
    QFETCH(QList<int>, blockBytes);
    QByteArray table;
    for (int i = 0; i < tableBytes; ++i)
        table.append(char(i));
    const QList<QByteArray> blocks = BaseUnitCodec::periodicEcBlocks(table);
    QCOMPARE(blocks.size(), blockBytes.size());
    QByteArray joined;
    for (int i = 0; i < blocks.size(); ++i) {
        const QByteArray& block = blocks.at(i);
        QCOMPARE(block.at(0), '\x01');
        QCOMPARE(quint8(block.at(1)) | (quint8(block.at(2)) << 8), tableBytes);
        QCOMPARE(int(quint8(block.at(3))), i);
        QCOMPARE(block.size() - 5, blockBytes.at(i));
        joined.append(block.mid(5));
    }
    QCOMPARE(joined, table);
    QCOMPARE(BaseUnitCodec::periodicEg(table), QByteArray(1, '\0') + table);
}

ORVANE_TEST_MAIN(TestBaseUnitCodec)
#include "tst_baseunitcodec.moc"
