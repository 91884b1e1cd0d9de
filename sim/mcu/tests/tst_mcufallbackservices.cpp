/*
 * Checks both tunnel services of the simulated firmware, first by calling receive() on services of
 * a simulator that never starts, then over a tty, and last against the mcusim program as a
 * separate process. Blocks from the unit are gathered into frames, announced with frameToBase, and
 * answered with a request for the next block. Frames from the base are cut into blocks and sent.
 * The offline tests read results from the service's records and the simulator's queue, the others
 * from what RawClient receives.
 */
#include "mcucfallbackservice.h"
#include "mcugfallbackservice.h"
#include "mcusimulator.h"
#include "rawclient.h"
#include "testbytes.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper limit for a wait, not a delay: a wait ends as soon as its condition holds, so a generous
// value costs time only when a test fails.
constexpr int WaitMs = 5000;

// Since 13 is odd, the bytes run through all 256 values before they repeat. Blocks cut at 250
// bytes therefore differ, and a lost or swapped block cannot compare equal. A frame of 300 bytes
// also contains 0A and 82, which need escaping on the wire.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}

// Builds a message as if just read from the link. Each call takes the next packet number, 63 being
// followed by 0, so two calls with equal payloads are two separate messages. To play a
// retransmission, pass the same McuMessage to receive() twice.
McuMessage fromUnit(quint8 service, const QByteArray& payload,
                    quint8 messageClass = McuMessage::TransportAck)
{
    static quint8 nextPacketNumber = 0; // the unit numbers its messages in turn
    McuMessage message;
    message.messageClass = messageClass;
    message.packetNumber = nextPacketNumber++ & 0x3F;
    message.serviceId = service;
    message.payload = payload;
    return message;
}

using Header = RawClient::Header;

Header readUntil(RawClient& client, const std::function<bool(const Header&)>& match)
{
    return client.readUntil(match, WaitMs);
}

// Selects what the firmware sends of its own accord and skips its class-3 acknowledgements.
bool isClass1(const Header& header)
{
    return header.messageClass == 1;
}

} // namespace

// The simulated firmware's services 4 and 5: the tunnel ends. Their own
// logic is driven through receive() on a simulator that is not started; the
// wire is checked from the library's side of the tty with the library's codec.
class TestMcuFallbackServices : public QObject
{
    Q_OBJECT
private slots:
    void blocksOfAFrame_data();
    void blocksOfAFrame();
    void blocksFromTheUnitMakeWholeFrames_data();
    void blocksFromTheUnitMakeWholeFrames();
    void withheldRequestsStallTheUnit();
    void retransmittedBlockIsTakenOnce();
    void lostBlockCorruptsTheFrameForTheBase();
    void framesFromTheBaseAreCutIntoBlocks();
    void serviceFourRecordsAndRelays();

    void tunnelOnTheWire();
    void program();

private:
    // A simulator that is not started writes nothing, so whatever a service sends stays queued and
    // can be counted with pendingCount().
    std::unique_ptr<McuSimulator> offline()
    {
        return std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    }
};

// Each block opens with two bytes, low byte first, giving the frame bytes still to come including
// its own. For 600 bytes in blocks of 250 these are 600 (58 02), 350 (5E 01) and 100 (64 00).
void TestMcuFallbackServices::blocksOfAFrame_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<QStringList>("lengths");
    QTest::newRow("600 bytes") << 600 << 250 << QStringList { "5802", "5e01", "6400" };
    QTest::newRow("exactly 250") << 250 << 250 << QStringList { "fa00" };
    QTest::newRow("300 bytes in blocks of 100")
        << 300 << 100 << QStringList { "2c01", "c800", "6400" };
    QTest::newRow("empty frame, no block") << 0 << 250 << QStringList {};
}

// Compares the length prefixes, then joins the data behind them, which must give the frame again
// with nothing lost or doubled. The block count is checked first because the loop indexes lengths
// by block.
void TestMcuFallbackServices::blocksOfAFrame()
{
    QFETCH(int, frameBytes);
    QFETCH(int, dataBytes);
    QFETCH(QStringList, lengths);
    const QByteArray frame = pattern(frameBytes, 1);
    const QByteArrayList blocks = McuGFallbackService::blocksOf(frame, dataBytes);
    QCOMPARE(blocks.size(), lengths.size());
    QByteArray joined;
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(blocks.at(i).left(2).toHex(), lengths.at(i).toLatin1());
        QVERIFY(blocks.at(i).size() - 2 <= dataBytes);
        joined += blocks.at(i).mid(2);
    }
    QCOMPARE(joined, frame);
}

// A frame is complete once a block carries at least as many bytes as it announces. In the first
// row 300 are announced and 250 carried, then 50 announced and 50 carried. A block announcing 0
// closes a frame that stayed short, here two bytes of five.
void TestMcuFallbackServices::blocksFromTheUnitMakeWholeFrames_data()
{
    QTest::addColumn<QByteArrayList>("payloads");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<int>("malformed");
    const QByteArray a = pattern(300, 2);
    QTest::newRow("two blocks, one frame")
        << QByteArrayList { hex("2c01") + a.left(250), hex("3200") + a.mid(250) }
        << QByteArrayList { a } << 0;
    QTest::newRow("surplus is dropped")
        << QByteArrayList { hex("0300 0102030405") } << QByteArrayList { hex("010203") } << 0;
    QTest::newRow("00 00 ends what was gathered")
        << QByteArrayList { hex("0500 aabb"), hex("0000") } << QByteArrayList { hex("aabb") } << 0;
    QTest::newRow("empty, one-byte and class-2 payloads are no blocks")
        << QByteArrayList { QByteArray(), hex("07"), hex("0100 ee") } << QByteArrayList {} << 3;
}

void TestMcuFallbackServices::blocksFromTheUnitMakeWholeFrames()
{
    QFETCH(QByteArrayList, payloads);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, malformed);
    auto mcu = offline();
    auto* tunnel = new McuGFallbackService(mcu.get());
    QSignalSpy toBase(tunnel, &McuGFallbackService::frameToBase);
    // The malformed column also picks the message class: in a row that expects malformed payloads,
    // the last one is sent as class 2. Its content, 01 00 EE, would be a valid block in class 1,
    // so the class alone makes it malformed.
    const bool lastIsClass2 = malformed > 0;
    for (int i = 0; i < payloads.size(); ++i) {
        const bool class2 = lastIsClass2 && i == payloads.size() - 1;
        tunnel->receive(fromUnit(5, payloads.at(i),
                                 class2 ? McuMessage::ServiceAck : McuMessage::TransportAck));
    }
    QCOMPARE(tunnel->framesFromUnit(), frames);
    QCOMPARE(toBase.count(), frames.size());
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(toBase.at(i).at(0).toByteArray(), frames.at(i));
    QCOMPARE(tunnel->malformed().size(), malformed);
    // One request for every block taken.
    QCOMPARE(tunnel->requestsSent(), payloads.size() - malformed);
    // The requests are the only messages queued, so a malformed payload causes no traffic.
    QCOMPARE(mcu->pendingCount(), tunnel->requestsSent());
}

// The first two blocks after setWithholdRequests(2) get no request and the third does. With -1,
// none of the five blocks that follow gets one, while requestNextBlock() sends regardless of the
// setting.
void TestMcuFallbackServices::withheldRequestsStallTheUnit()
{
    auto mcu = offline();
    auto* tunnel = new McuGFallbackService(mcu.get());
    tunnel->setWithholdRequests(2);
    tunnel->receive(fromUnit(5, hex("0a00 0102")));
    tunnel->receive(fromUnit(5, hex("0800 0304")));
    QCOMPARE(tunnel->requestsSent(), 0);
    tunnel->receive(fromUnit(5, hex("0600 0506")));
    QCOMPARE(tunnel->requestsSent(), 1);
    tunnel->requestNextBlock(); // by hand, whatever the faults
    QCOMPARE(tunnel->requestsSent(), 2);
    tunnel->setWithholdRequests(-1);
    for (int i = 0; i < 5; ++i)
        tunnel->receive(fromUnit(5, hex("0100 ff")));
    QCOMPARE(tunnel->requestsSent(), 2);
}

// The repeat has the packet number of the message before it. It is counted, but its data is not
// appended again and it brings no second request, so two distinct blocks give two requests.
void TestMcuFallbackServices::retransmittedBlockIsTakenOnce()
{
    auto mcu = offline();
    auto* tunnel = new McuGFallbackService(mcu.get());
    const McuMessage first = fromUnit(5, hex("0400 0102"));
    tunnel->receive(first);
    tunnel->receive(first); // its acknowledgement was missed
    tunnel->receive(fromUnit(5, hex("0200 0304")));
    QCOMPARE(tunnel->framesFromUnit(), QByteArrayList { hex("01020304") });
    QCOMPARE(tunnel->repeatsFromUnit(), 1);
    QCOMPARE(tunnel->requestsSent(), 2);
    QCOMPARE(tunnel->blocksFromUnit().size(), 2);
}

void TestMcuFallbackServices::lostBlockCorruptsTheFrameForTheBase()
{
    auto mcu = offline();
    auto* tunnel = new McuGFallbackService(mcu.get());
    const QByteArray frame = pattern(600, 3);
    const QByteArrayList blocks = McuGFallbackService::blocksOf(frame);
    tunnel->setDropBlocksFromUnit(1);
    for (const QByteArray& block : blocks)
        tunnel->receive(fromUnit(5, block));
    // The first block never reached the base: its frame lacks 250 bytes, but
    // the transfer went on.
    QCOMPARE(tunnel->framesFromUnit(), QByteArrayList { frame.mid(250) });
    // A dropped block still counts as received from the unit: it is in the record and was answered
    // with a request, which is why three requests go out for a frame that lacks its start.
    QCOMPARE(tunnel->blocksFromUnit(), blocks);
    QCOMPARE(tunnel->requestsSent(), 3);
}

// With the default size, 600 bytes make blocks of 250, 250 and 100, hence three queued messages.
void TestMcuFallbackServices::framesFromTheBaseAreCutIntoBlocks()
{
    auto mcu = offline();
    auto* tunnel = new McuGFallbackService(mcu.get());
    const QByteArray frame = pattern(600, 4);
    tunnel->frameFromBase(frame);
    QCOMPARE(tunnel->blocksToUnit(), McuGFallbackService::blocksOf(frame));
    QCOMPARE(mcu->pendingCount(), 3);

    // Without clearing, the three blocks sent above would still be in the record compared below.
    tunnel->clearRecords();
    tunnel->setBlockDataBytes(400);
    tunnel->setDropBlocksToUnit(1);
    tunnel->frameFromBase(frame);
    // Blocks of 400 and 200 bytes are cut and the first is dropped, leaving the one that announces
    // 200 (C8 00). In this direction a dropped block is not recorded, unlike blocks from the unit.
    QCOMPARE(tunnel->blocksToUnit(), QByteArrayList { hex("c800") + frame.mid(400) });
}

// Service 4 has no length prefix and gathers nothing: each class-1 payload is handed on as it is,
// even an empty one. A class-2 message goes to malformed() and is not signalled.
void TestMcuFallbackServices::serviceFourRecordsAndRelays()
{
    auto mcu = offline();
    auto* forward = new McuCFallbackService(mcu.get());
    QSignalSpy fromBase(forward, &McuCFallbackService::serviceDataFromBase);
    forward->receive(fromUnit(4, hex("01020304050607")));
    forward->receive(fromUnit(4, QByteArray()));
    forward->receive(fromUnit(4, hex("09"), McuMessage::ServiceAck));
    QCOMPARE(forward->received(), (QByteArrayList { hex("01020304050607"), QByteArray() }));
    QCOMPARE(fromBase.count(), 2);
    QCOMPARE(fromBase.at(0).at(0).toByteArray(), hex("01020304050607"));
    QCOMPARE(forward->malformed(), QByteArrayList { hex("09") });

    forward->serviceDataToBase(hex("aabb"));
    QCOMPARE(mcu->pendingCount(), 1);
}

void TestMcuFallbackServices::tunnelOnTheWire()
{
    McuSimulator mcu(TestEnv::deviceRoot());
    auto* tunnel = new McuGFallbackService(&mcu);
    auto* forward = new McuCFallbackService(&mcu);
    QVERIFY2(mcu.start(), qPrintable(mcu.errorString()));
    RawClient client(mcu.ttyLinkPath());
    QVERIFY(client.isOpen());

    // A one-block frame from the unit: acknowledged, handed on, and the next
    // block is asked for with an empty class-1 message.
    QSignalSpy toBase(tunnel, &McuGFallbackService::frameToBase);
    client.writeMessage(RawClient::wireMessage(1, 9, 5, hex("0300 0a0b0c")));
    // readUntil() discards frames that do not match, so the acknowledgement has to be looked for
    // before the request, in the order they are sent.
    Header ack = readUntil(client, [](const Header& h) { return h.messageClass == 3; });
    QCOMPARE(ack.packet, quint8(9));
    QCOMPARE(ack.service, quint8(5));
    Header request = readUntil(client, isClass1);
    QCOMPARE(request.service, quint8(5));
    QVERIFY(request.payload.isEmpty());
    QCOMPARE(toBase.count(), 1);
    QCOMPARE(toBase.at(0).at(0).toByteArray(), hex("0a0b0c"));

    // A frame from the base goes out block after block without waiting for
    // any request.
    const QByteArray frame = pattern(300, 5);
    tunnel->frameFromBase(frame);
    Header first = readUntil(client, isClass1);
    Header second = readUntil(client, isClass1);
    QCOMPARE(first.service, quint8(5));
    QCOMPARE(first.payload, hex("2c01") + frame.left(250));
    QCOMPARE(second.payload, hex("3200") + frame.mid(250));

    // Service 4 both ways.
    forward->serviceDataToBase(hex("fe01"));
    // Any class-1 message would match, so a leftover tunnel request or block would be caught here
    // by its service number 5.
    Header service4 = readUntil(client, isClass1);
    QCOMPARE(service4.service, quint8(4));
    QCOMPARE(service4.payload, hex("fe01"));
    client.writeMessage(RawClient::wireMessage(1, 10, 4, hex("1234")));
    QTRY_COMPARE_WITH_TIMEOUT(forward->received(), QByteArrayList { hex("1234") }, WaitMs);
}

// Runs the tunnel through the program's command line. The frame and the forwarded bytes are given
// as options, and what the program receives is read from its standard output.
void TestMcuFallbackServices::program()
{
    const QByteArray frame = pattern(300, 6);
    QProcess program;
    program.start(TestEnv::binaryDir() + QStringLiteral("/sim/mcu/mcusim"),
                  { QStringLiteral("--quiet"), QStringLiteral("--tunnel-frame"),
                    QStringLiteral("200:") + QString::fromLatin1(frame.toHex()),
                    QStringLiteral("--forward"), QStringLiteral("300:fe01"),
                    QStringLiteral("--withhold-requests"), QStringLiteral("1"),
                    QStringLiteral("--exit-after"), QStringLiteral("20000") });
    QVERIFY(program.waitForStarted());
    const QString link = TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0");
    // The link is the sign that the program is ready, and RawClient tries to open its path only
    // once. QFileInfo is built anew on each try because it caches what it has read.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), WaitMs);
    RawClient client(link);
    QVERIFY(client.isOpen());

    QCOMPARE(readUntil(client, isClass1).payload, hex("2c01") + frame.left(250));
    QCOMPARE(readUntil(client, isClass1).payload, hex("3200") + frame.mid(250));
    const Header forwarded = readUntil(client, isClass1);
    QCOMPARE(forwarded.service, quint8(4));
    QCOMPARE(forwarded.payload, hex("fe01"));

    // The first block gets no request (withheld), the second one does.
    client.writeMessage(RawClient::wireMessage(1, 1, 5, hex("0500 0a0b")));
    client.writeMessage(RawClient::wireMessage(1, 2, 5, hex("0300 0c0d0e")));
    const Header request = readUntil(client, isClass1);
    QCOMPARE(request.service, quint8(5));
    QVERIFY(request.payload.isEmpty());
    client.writeMessage(RawClient::wireMessage(1, 3, 4, hex("1234")));
    QByteArray output;
    // Each read drains the pipe and may end inside a line, so the pieces are collected. The
    // tunnel's line belongs to an earlier message and is already in the output when this one
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += program.readAllStandardOutput()).contains("forward: from base 12 34"), WaitMs);
    QVERIFY2(output.contains("tunnel: frame to base 0a 0b 0c 0d 0e"), output.constData());

    // terminate() sends SIGTERM. Exit code 0 means that the program handles the signal and ends in
    // order.
    program.terminate();
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 0);
}

ORVANE_TEST_MAIN(TestMcuFallbackServices)
#include "tst_mcufallbackservices.moc"
