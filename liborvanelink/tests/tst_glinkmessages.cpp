/*
 * Compares what the G-link classes serialize with bytes written out by hand, and feeds hand-made
 * bytes back to their parsing constructors. A frame is a 17-byte header that ends in its own CRC,
 * then the body, then a four-byte frame CRC; frameOf() puts these together for the tests that need
 * a whole frame. The INIT and INIT acknowledgement bodies are tested alone, mainly for input that
 * is too short or too long. The remaining tests cover printed output, the names of message ids and
 * link states, and the time stamp. Log output is checked through a LogCapture created before the
 * call under test.
 */
#include "crcstd32.h"
#include "glinkheader.h"
#include "glinkmessages.h"
#include "logcapture.h"
#include "testbytes.h"
#include "testmain.h"

#include <QtTest>

// The G-link's header, frames and the bodies whose layout belongs to the
// G-link itself: byte-exact against known frames, and calm on short or
// corrupt input.
class TestGLinkMessages : public QObject
{
    Q_OBJECT
private slots:
    void goldenFrames_data();
    void goldenFrames();
    void headerRoundTrip_data();
    void headerRoundTrip();
    void anyChangedHeaderByteFailsTheCrc();
    void headerNeedsSeventeenBytes_data();
    void headerNeedsSeventeenBytes();
    void emptyOrZeroBodiesEndInZeroCrc_data();
    void emptyOrZeroBodiesEndInZeroCrc();
    void ackRepeatsTheAckedHeader();
    void initBodyExample();
    void shortInitBodyReadsMissingFieldsAsZero_data();
    void shortInitBodyReadsMissingFieldsAsZero();
    void initPrintsItsFields();
    void initAckSerializesToFortyTwoBytes_data();
    void initAckSerializesToFortyTwoBytes();
    void initAckParsing_data();
    void initAckParsing();
    void msgIdNames_data();
    void msgIdNames();
    void undefinedMsgIdIsLoggedAsCritical();
    void linkStateNames_data();
    void linkStateNames();
    void timeStampIsTheClocksLowBits();
};

namespace {
// A frame as a transport builds it: header, body, frame CRC.
QByteArray frameOf(quint16 size, quint8 stream, quint8 msgId, quint8 msgType, quint32 time,
                   const QByteArray& body)
{
    // The size is taken as given and not compared with the body, so callers pass body.size().
    // serialize() already includes the header CRC, and the frame CRC must be added last because it
    // has to follow the body.
    GLinkHeader header;
    header.size = size;
    header.stream = stream;
    header.msgId = msgId;
    header.msgType = msgType;
    header.time = time;
    QByteArray frame = header.serialize() + body;
    CrcStd32::add(frame);
    return frame;
}

// Versions 0 and 0, remote id 0x1234 and base id 5 with the low byte first, then checksum bytes 0
// to 15: 22 bytes in all. Several tests share it, so a change here also calls for a new CRC in the
// INIT golden frame and new printed lines.
const QByteArray InitExampleBody
    = hex("00 00 34 12 05 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
} // namespace

void TestGLinkMessages::goldenFrames_data()
{
    // QFETCH finds a column by this name and expects the same type, which is why the rows cast
    // their values to quint8.
    QTest::addColumn<quint8>("stream");
    QTest::addColumn<quint8>("msgId");
    QTest::addColumn<quint8>("msgType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("frame");
    // Header bytes in order: size 04 00, stream 01, id 00, type 00, four bytes of time, four zero
    // bytes, then the CRC E8 E3 28 2C. With 4 body bytes and 4 CRC bytes the frame is 25 bytes
    // long.
    QTest::newRow("heartbeat")
        << quint8(1) << quint8(GLINK_MSG_ID_HEARTBEAT) << quint8(GLINK_MSG_TYPE_MSG)
        << QByteArray(4, '\0')
        << hex("04 00 01 00 00 00 00 00 00 00 00 00 00 E8 E3 28 2C 00 00 00 00 00 00 00 00");
    // Only the type byte at index 4 and the size differ from the heartbeat, yet the header CRC is
    // entirely different. Without a body the frame is 21 bytes and ends in a zero CRC.
    QTest::newRow("acknowledgement of that heartbeat")
        << quint8(1) << quint8(GLINK_MSG_ID_HEARTBEAT) << quint8(GLINK_MSG_TYPE_ACK) << QByteArray()
        << hex("00 00 01 00 01 00 00 00 00 00 00 00 00 B5 31 FC 87 00 00 00 00");
    QTest::newRow("CMD with body 01 02")
        << quint8(0) << quint8(GLINK_MSG_ID_CMD) << quint8(GLINK_MSG_TYPE_MSG) << hex("0102")
        << hex("02 00 00 03 00 00 00 00 00 00 00 00 00 EE 64 9D AC 01 02 DB 9B FA B2");
    QTest::newRow("M_STOP")
        << quint8(1) << quint8(GLINK_MSG_ID_M_STOP) << quint8(GLINK_MSG_TYPE_MSG) << QByteArray()
        << hex("00 00 01 07 00 00 00 00 00 00 00 00 00 C9 81 11 0D 00 00 00 00");
    // Size 16 00 is 22, the length of the INIT body, which makes a frame of 17 + 22 + 4 = 43
    // bytes.
    QTest::newRow("INIT") << quint8(1) << quint8(GLINK_MSG_ID_INIT) << quint8(GLINK_MSG_TYPE_MSG)
                          << InitExampleBody
                          << hex("16 00 01 01 00 00 00 00 00 00 00 00 00 0B 31 F9 AC")
                                 .append(InitExampleBody)
                                 .append(hex("C3 14 AF FB"));
}

// Both ways: the frame is built byte for byte, and parsing it gives the
// fields back with both CRCs correct.
void TestGLinkMessages::goldenFrames()
{
    QFETCH(quint8, stream);
    QFETCH(quint8, msgId);
    QFETCH(quint8, msgType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, frame);

    // The time is fixed at 0, since a real time stamp would change the header and its CRC on each
    // run. Spaced hex makes a mismatch readable byte by byte.
    QCOMPARE(frameOf(quint16(body.size()), stream, msgId, msgType, 0, body).toHex(' '),
             frame.toHex(' '));

    // The constructor is handed the whole frame and has to pick the header out of its front.
    const GLinkHeader parsed(frame);
    QVERIFY(parsed.m_isCrcOk);
    QCOMPARE(parsed.size, quint16(body.size()));
    QCOMPARE(parsed.stream, stream);
    QCOMPARE(parsed.msgId, msgId);
    QCOMPARE(parsed.msgType, msgType);
    QCOMPARE(parsed.time, 0u);
    QVERIFY(CrcStd32::check(frame));
    QCOMPARE(frame.mid(GLinkHeader::HeaderBytes, body.size()), body);
}

void TestGLinkMessages::headerRoundTrip_data()
{
    QTest::addColumn<quint16>("size");
    QTest::addColumn<quint8>("stream");
    QTest::addColumn<quint8>("msgId");
    QTest::addColumn<quint8>("msgType");
    QTest::addColumn<quint32>("time");
    QTest::newRow("all zero") << quint16(0) << quint8(0) << quint8(0) << quint8(0) << 0u;
    QTest::newRow("all ones") << quint16(0xFFFF) << quint8(0xFF) << quint8(0xFF) << quint8(0xFF)
                              << 0xFFFFFFFFu;
    // The bytes within size and time all differ, so a swapped byte order shows up here; the other
    // two rows would look the same either way round.
    QTest::newRow("little-endian fields")
        << quint16(0x1234) << quint8(1) << quint8(8) << quint8(1) << 0x89ABCDEFu;
}

void TestGLinkMessages::headerRoundTrip()
{
    QFETCH(quint16, size);
    QFETCH(quint8, stream);
    QFETCH(quint8, msgId);
    QFETCH(quint8, msgType);
    QFETCH(quint32, time);
    GLinkHeader header;
    header.size = size;
    header.stream = stream;
    header.msgId = msgId;
    header.msgType = msgType;
    header.time = time;
    // A header filled in by hand does not count as checked; the flag is expected to be true after
    // parsing bytes whose CRC matches.
    QVERIFY(!header.m_isCrcOk);

    const QByteArray bytes = header.serialize();
    QCOMPARE(bytes.size(), GLinkHeader::HeaderBytes);
    // The low byte comes first: size 0x1234 puts 0x34 at index 0, and time 0x89ABCDEF puts 0xEF at
    // index 5. Indexes 9 to 12, between time and CRC, stay zero even in the row where the fields
    // are all ones.
    QCOMPARE(quint8(bytes.at(0)), quint8(size & 0xFF));
    QCOMPARE(quint8(bytes.at(5)), quint8(time & 0xFF));
    QCOMPARE(bytes.mid(9, 4), QByteArray(4, '\0'));

    const GLinkHeader parsed(bytes);
    QVERIFY(parsed.m_isCrcOk);
    QCOMPARE(parsed.size, size);
    QCOMPARE(parsed.stream, stream);
    QCOMPARE(parsed.msgId, msgId);
    QCOMPARE(parsed.msgType, msgType);
    QCOMPARE(parsed.time, time);
}

// The corruption table: every single byte of the header, every bit.
void TestGLinkMessages::anyChangedHeaderByteFailsTheCrc()
{
    GLinkHeader header;
    header.size = 22;
    header.stream = 1;
    header.msgId = GLINK_MSG_ID_INIT;
    header.time = 0x01020304;
    const QByteArray good = header.serialize();
    for (int index = 0; index < good.size(); ++index) {
        for (int bit = 0; bit < 8; ++bit) {
            // Starts again from the good bytes on each pass, so exactly one bit is wrong. That
            // makes 17 * 8 = 136 cases, including the CRC's own bytes and the four zero bytes.
            QByteArray bad = good;
            bad[index] = char(bad.at(index) ^ (1 << bit));
            const GLinkHeader parsed(bad);
            QVERIFY2(!parsed.m_isCrcOk,
                     qPrintable(QStringLiteral("byte %1 bit %2").arg(index).arg(bit)));
            // A header that fails its CRC reports size 0, neither the 22 that was sent nor a
            // damaged value, so no body length can be taken from it.
            QCOMPARE(parsed.size, quint16(0));
        }
    }
}

void TestGLinkMessages::headerNeedsSeventeenBytes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("crcOk");
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("16 bytes") << 16 << false;
    QTest::newRow("17 bytes") << 17 << true;
    QTest::newRow("30 bytes use the first 17") << 30 << true;
}

void TestGLinkMessages::headerNeedsSeventeenBytes()
{
    QFETCH(int, length);
    QFETCH(bool, crcOk);
    GLinkHeader header;
    header.size = 5;
    header.msgId = GLINK_MSG_ID_CMD;
    // 17 header bytes plus 13 of filler give the 30 of the longest row. The filler is non-zero so
    // that a CRC running past the header would not match by chance of zeros.
    QByteArray bytes = header.serialize() + QByteArray(13, '\x5A');
    bytes.truncate(length);
    const GLinkHeader parsed(bytes);
    QCOMPARE(parsed.m_isCrcOk, crcOk);
    // Parsing is all or nothing: with 16 bytes the size and id are complete in the buffer, but
    // they still read as 0.
    QCOMPARE(parsed.size, quint16(crcOk ? 5 : 0));
    QCOMPARE(parsed.msgId, quint8(crcOk ? GLINK_MSG_ID_CMD : 0));
}

void TestGLinkMessages::emptyOrZeroBodiesEndInZeroCrc_data()
{
    QTest::addColumn<quint8>("msgType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("acknowledgement") << quint8(GLINK_MSG_TYPE_ACK) << QByteArray();
    QTest::newRow("empty body") << quint8(GLINK_MSG_TYPE_MSG) << QByteArray();
    QTest::newRow("one zero byte") << quint8(GLINK_MSG_TYPE_MSG) << QByteArray(1, '\0');
    QTest::newRow("42 zero bytes") << quint8(GLINK_MSG_TYPE_MSG) << QByteArray(42, '\0');
}

void TestGLinkMessages::emptyOrZeroBodiesEndInZeroCrc()
{
    QFETCH(quint8, msgType);
    QFETCH(QByteArray, body);
    // Stream, id and time are non-zero, so the zero CRC does not come from an empty header. It
    // fits a CRC that is back at zero after running over the header and the header's own CRC, and
    // that zero body bytes then leave at zero. A receiver therefore sees four zero bytes as a
    // valid ending here.
    const QByteArray frame
        = frameOf(quint16(body.size()), 1, GLINK_MSG_ID_FALLBACK_DEINIT, msgType, 0xCAFE, body);
    QCOMPARE(frame.right(4), QByteArray(4, '\0'));
    QCOMPARE(frame.size(), GLinkHeader::HeaderBytes + body.size() + 4);
}

void TestGLinkMessages::ackRepeatsTheAckedHeader()
{
    GLinkHeader received;
    received.size = 2;
    received.stream = 0;
    received.msgId = GLINK_MSG_ID_CMD;
    received.msgType = GLINK_MSG_TYPE_MSG;
    received.time = 7;
    const quint32 before = GLinkHeader::timeStamp();
    // Stream and id are carried over so that the sender can match the acknowledgement to its
    // message; size drops from 2 to 0 because no body follows.
    const GLinkAck ack(received);
    QCOMPARE(ack.size, quint16(0));
    QCOMPARE(ack.stream, quint8(0));
    QCOMPARE(ack.msgId, quint8(GLINK_MSG_ID_CMD));
    QCOMPARE(ack.msgType, quint8(GLINK_MSG_TYPE_ACK));
    // Unsigned subtraction stays right when the 32-bit stamp wraps: from 0xFFFFFFF0 to 5 is 21 ms.
    // An ack that copied the received time of 7 would almost surely be far outside the limit.
    QVERIFY(ack.time - before < 60000u); // now, not the acked header's time

    QByteArray frame = ack.serialize();
    CrcStd32::add(frame);
    QCOMPARE(frame.size(), 21);
    QCOMPARE(frame.right(4), QByteArray(4, '\0'));

    // A default-constructed ack has type 0, not GLINK_MSG_TYPE_ACK; the type is set when it is
    // built from a received header.
    const GLinkAck empty;
    QCOMPARE(empty.msgType, quint8(0));
    QVERIFY(!empty.m_isCrcOk);
}

void TestGLinkMessages::initBodyExample()
{
    GLinkInitMsg init;
    QCOMPARE(init.serialize(), QByteArray(GLinkInitMsg::BodyBytes, '\0'));
    init.remoteId = 0x1234;
    init.baseId = 5;
    for (int i = 0; i < GLinkInitMsg::ChecksumBytes; ++i)
        init.configChecksum[size_t(i)] = quint8(i);
    QCOMPARE(init.serialize().toHex(' '), InitExampleBody.toHex(' '));

    // Two bytes beyond the 22 of the body are ignored and do not spoil the fields before them.
    const GLinkInitMsg parsed(InitExampleBody + hex("ffff"));
    QCOMPARE(parsed.majVersion, quint8(0));
    QCOMPARE(parsed.minVersion, quint8(0));
    QCOMPARE(parsed.remoteId, quint16(0x1234));
    QCOMPARE(parsed.baseId, quint16(5));
    QCOMPARE(parsed.configChecksum, init.configChecksum);
}

void TestGLinkMessages::shortInitBodyReadsMissingFieldsAsZero_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("majVersion");
    QTest::addColumn<int>("minVersion");
    QTest::addColumn<int>("remoteId");
    QTest::addColumn<int>("baseId");
    QTest::addColumn<int>("checksumBytes");
    // Body bytes 01 02 | 34 12 | 05 00 | 10 11 .. 1f
    QTest::newRow("empty") << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("major version only") << 1 << 1 << 0 << 0 << 0 << 0;
    // The third byte, 0x34, is half of the remote id. A two-byte field counts only when complete,
    // so the result is 0 and not 0x34.
    QTest::newRow("half a remote id") << 3 << 1 << 2 << 0 << 0 << 0;
    QTest::newRow("remote id") << 4 << 1 << 2 << 0x1234 << 0 << 0;
    QTest::newRow("half a base id") << 5 << 1 << 2 << 0x1234 << 0 << 0;
    QTest::newRow("no checksum") << 6 << 1 << 2 << 0x1234 << 5 << 0;
    // The checksum, unlike the ids, is taken byte by byte: 14 - 6 = 8 bytes arrive and the other 8
    // stay zero.
    QTest::newRow("half the checksum") << 14 << 1 << 2 << 0x1234 << 5 << 8;
    QTest::newRow("one checksum byte short") << 21 << 1 << 2 << 0x1234 << 5 << 15;
    QTest::newRow("whole") << 22 << 1 << 2 << 0x1234 << 5 << 16;
}

void TestGLinkMessages::shortInitBodyReadsMissingFieldsAsZero()
{
    QFETCH(int, length);
    QFETCH(int, majVersion);
    QFETCH(int, minVersion);
    QFETCH(int, remoteId);
    QFETCH(int, baseId);
    QFETCH(int, checksumBytes);
    // Each field has a non-zero value, and the checksum starts at 0x10, so a byte that was read
    // cannot be mistaken for a missing one.
    QByteArray whole = hex("010234120500");
    for (int i = 0; i < GLinkInitMsg::ChecksumBytes; ++i)
        whole.append(char(0x10 + i));
    // A body cut short inside a larger buffer: nothing past its end is read.
    const QByteArray body = QByteArray(whole.constData(), length);
    const GLinkInitMsg parsed(body);
    QCOMPARE(int(parsed.majVersion), majVersion);
    QCOMPARE(int(parsed.minVersion), minVersion);
    QCOMPARE(int(parsed.remoteId), remoteId);
    QCOMPARE(int(parsed.baseId), baseId);
    // With 8 checksum bytes present, index 7 must be 0x17 and index 8 must be 0.
    for (int i = 0; i < GLinkInitMsg::ChecksumBytes; ++i)
        QCOMPARE(int(parsed.configChecksum[size_t(i)]), i < checksumBytes ? 0x10 + i : 0);
}

void TestGLinkMessages::initPrintsItsFields()
{
    LogCapture log;
    GLinkInitMsg(InitExampleBody).print();
    // print() logs one debug message per line, and the order is part of the check. Ids come out in
    // decimal, so 0x1234 reads 4660, while the checksum is hex without separators.
    const QStringList lines = log.messages(QtDebugMsg);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("GLinkInit:"));
    QCOMPARE(lines.at(1), QStringLiteral("\tMajor version:\t0"));
    QCOMPARE(lines.at(2), QStringLiteral("\tMinor version:\t0"));
    QCOMPARE(lines.at(3), QStringLiteral("\tRemote id:\t4660"));
    QCOMPARE(lines.at(4), QStringLiteral("\tBase ID:\t5"));
    QCOMPARE(lines.at(5), QStringLiteral("\tConfig checksum:\t000102030405060708090a0b0c0d0e0f"));

    // Drops the INIT lines so that the next comparison sees the output of GLinkInitAck alone.
    log.clear();
    GLinkInitAck(4, "checksum").print();
    QCOMPARE(log.messages(QtDebugMsg),
             QStringList({ QStringLiteral("GLinkInitAck:"), QStringLiteral("\tError code:\t4"),
                           QStringLiteral("\tError string:\tchecksum") }));
}

void TestGLinkMessages::initAckSerializesToFortyTwoBytes_data()
{
    QTest::addColumn<quint16>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("body");
    // The body is a two-byte code, low byte first, plus a text field of exactly 40 bytes, 42 in
    // all. Fifty bytes of text overrun that field by ten.
    const QByteArray fifty = QByteArray("0123456789").repeated(5);
    QTest::newRow("50-byte text is cut to 40")
        << quint16(5) << fifty << hex("0500").append(fifty.left(40));
    QTest::newRow("3-byte text is padded with 37 zeros")
        << quint16(0x0102) << QByteArray("abc")
        << hex("0201").append("abc").append(QByteArray(37, '\0'));
    QTest::newRow("no text") << quint16(0) << QByteArray() << QByteArray(42, '\0');
    // Text that fills the field leaves no room for a closing zero, so a reader must go by the
    // length and not look for a terminator.
    QTest::newRow("exactly 40") << quint16(3) << fifty.left(40)
                                << hex("0300").append(fifty.left(40));
}

void TestGLinkMessages::initAckSerializesToFortyTwoBytes()
{
    QFETCH(quint16, code);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, body);
    const GLinkInitAck ack(code, text);
    QCOMPARE(ack.errorCode, code);
    QCOMPARE(ack.errorString, text); // stored unchanged
    // The cut and the padding happen in serialize(); the object itself keeps the text at its full
    // length.
    QCOMPARE(ack.serialize().size(), GLinkInitAck::BodyBytes);
    QCOMPARE(ack.serialize().toHex(' '), body.toHex(' '));
}

void TestGLinkMessages::initAckParsing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<quint16>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << quint16(0) << QByteArray();
    // Half a code is dropped: the result is 0, not 4.
    QTest::newRow("one byte: code missing") << hex("04") << quint16(0) << QByteArray();
    QTest::newRow("code only") << hex("0400") << quint16(4) << QByteArray();
    // 2a 01 reads as 0x012a, which is 298. The number is kept as received, whether or not it has a
    // known meaning.
    QTest::newRow("code above the table") << hex("2a01") << quint16(0x012a) << QByteArray();
    // Nine characters and 31 zeros make up the 40 bytes. Parsing does not strip the zeros, so a
    // short text comes back longer than it was before serialize(), and comparing it with the plain
    // text fails.
    QTest::newRow("padded text kept whole")
        << hex("0300").append("not ready").append(QByteArray(31, '\0')) << quint16(3)
        << QByteArray("not ready").append(QByteArray(31, '\0'));
    // The 40-byte limit applies when writing, not when parsing: all 45 bytes after the code are
    // kept.
    QTest::newRow("longer than 42 kept uncut")
        << hex("0500").append(QByteArray(45, 'x')) << quint16(5) << QByteArray(45, 'x');
}

void TestGLinkMessages::initAckParsing()
{
    QFETCH(QByteArray, body);
    QFETCH(quint16, code);
    QFETCH(QByteArray, text);
    const GLinkInitAck ack(body);
    QCOMPARE(ack.errorCode, code);
    QCOMPARE(ack.errorString, text);
}

void TestGLinkMessages::msgIdNames_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QString>("name");
    // The rows use plain numbers, not the enum constants, so renumbering an id fails here. The
    // number is what travels in the header.
    QTest::newRow("0") << 0 << "GLINK_MSG_ID_HEARTBEAT";
    QTest::newRow("1") << 1 << "GLINK_MSG_ID_INIT";
    QTest::newRow("2") << 2 << "GLINK_MSG_ID_INITACK";
    QTest::newRow("3") << 3 << "GLINK_MSG_ID_CMD";
    QTest::newRow("4") << 4 << "GLINK_MSG_ID_PERIODIC_DATA";
    QTest::newRow("5") << 5 << "GLINK_MSG_ID_SERVICE_FORWARD";
    QTest::newRow("6") << 6 << "GLINK_MSG_ID_POWER_OFF";
    QTest::newRow("7") << 7 << "GLINK_MSG_ID_M_STOP";
    QTest::newRow("8 has no ID in its name") << 8 << "GLINK_MSG_BASE_STATUS";
    QTest::newRow("9") << 9 << "GLINK_MSG_ID_FALLBACK_DEINIT";
    // 255 is a defined id with its own name, unlike the unused value 10 tested below.
    QTest::newRow("255") << 255 << "GLINK_MSG_ID_INVALID";
}

void TestGLinkMessages::msgIdNames()
{
    QFETCH(int, msgId);
    QFETCH(QString, name);
    LogCapture log;
    QCOMPARE(GLinkMsgIdToString(GLinkMsgId(msgId)), name);
    QVERIFY(log.messages(QtCriticalMsg).isEmpty());
}

void TestGLinkMessages::undefinedMsgIdIsLoggedAsCritical()
{
    LogCapture log;
    // 10 is the first value after the last consecutive id. The caller gets a fixed text, and the
    // number itself appears only in the log.
    QCOMPARE(GLinkMsgIdToString(GLinkMsgId(10)), QStringLiteral("Undefined GLinkMsgId"));
    QCOMPARE(log.messages(QtCriticalMsg), QStringList(QStringLiteral("Undefined GLinkMsgId 10")));
}

void TestGLinkMessages::linkStateNames_data()
{
    // The column is an int so that a row can hold -1 and values outside the enum.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "LINK_STATE_NOT_CONFIGURED";
    QTest::newRow("1") << 1 << "LINK_STATE_OPERATIONAL";
    QTest::newRow("2") << 2 << "LINK_STATE_LINK_ERROR";
    QTest::newRow("3") << 3 << "LINK_STATE_DATA_ERROR";
    QTest::newRow("4") << 4 << "LINK_STATE_PASSIVE";
    QTest::newRow("5") << 5 << "LINK_STATE_LAST_VALUE";
    QTest::newRow("6 is undefined") << 6 << "Undefined LINK_STATE";
    QTest::newRow("-1 is undefined") << -1 << "Undefined LINK_STATE";
}

void TestGLinkMessages::linkStateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    LogCapture log;
    QCOMPARE(LINK_STATEtoString(LINK_STATE(state)), name);
    // No level is given to messages(), and the undefined states 6 and -1 run through here too.
    // They must be silent, whereas an undefined message id is logged as critical.
    QVERIFY(log.messages().isEmpty());
}

void TestGLinkMessages::timeStampIsTheClocksLowBits()
{
    const quint64 before = quint64(QDateTime::currentMSecsSinceEpoch());
    const quint32 stamp = GLinkHeader::timeStamp();
    const quint64 after = quint64(QDateTime::currentMSecsSinceEpoch());
    // The stamp must lie between the two clock readings, compared modulo 2^32 because the low 32
    // bits of a millisecond clock wrap about every 49.7 days. If before ends in 0xFFFFFFFE, the
    // stamp is 1 and after is 3, the check is 3 <= 5. A stamp older than before would give a huge
    // difference and fail.
    QVERIFY(quint32(stamp - quint32(before)) <= quint32(after - before));
}

ORVANE_TEST_MAIN(TestGLinkMessages)
#include "tst_glinkmessages.moc"
