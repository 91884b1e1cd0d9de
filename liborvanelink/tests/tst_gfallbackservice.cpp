#include "fallbackblock.h"
#include "gfallbackservicec.h"
#include "logcapture.h"
#include "metatypes.h"
#include "testbytes.h"
#include "testmain.h"

#include <QtTest>

#include <memory>

namespace {

// The acknowledgement of a heartbeat, as a G-link peer sends it (21 bytes).
QByteArray ackFrame(quint8 msgId = 0)
{
    QByteArray frame = hex("00 00 01 00 01 00 00 00 00 00 00 00 00 B5 31 FC 87 00 00 00 00");
    frame[3] = char(msgId);
    return frame;
}

// A message frame of `size` bytes (msgType 0) whose bytes tell it apart.
QByteArray messageFrame(int size, int seed)
{
    QByteArray frame(size, '\0');
    for (int i = 0; i < size; ++i)
        frame[i] = char((i * 7 + seed) & 0xFF);
    if (size > FallbackBlock::GLinkMsgTypeOffset)
        frame[FallbackBlock::GLinkMsgTypeOffset] = 0;
    return frame;
}

// The frames the sending tables refer to by name.
QByteArray namedFrame(const QString& name)
{
    if (name == QLatin1String("A"))
        return messageFrame(600, 1);
    if (name == QLatin1String("B"))
        return messageFrame(300, 2);
    if (name == QLatin1String("C"))
        return messageFrame(100, 3);
    if (name == QLatin1String("D"))
        return messageFrame(250, 4);
    if (name == QLatin1String("E"))
        return messageFrame(251, 5);
    if (name == QLatin1String("K"))
        return ackFrame(0);
    if (name == QLatin1String("L"))
        return ackFrame(7);
    return QByteArray();
}

// A received block: the hex length bytes, then `count` data bytes.
QByteArray block(const char* lengthHex, int count, int seed)
{
    return hex(lengthHex) + messageFrame(count, seed);
}

QString statusName(GfallbackServiceC::LinkStatus status)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<GfallbackServiceC::LinkStatus>().valueToKey(status));
}

} // namespace

// Service 5 on its own: the blocks it sends for the frames it is given and
// the requests it receives, and the messages it puts together from the
// blocks it receives.
class TestGfallbackService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void blockCodecCuts_data();
    void blockCodecCuts();
    void blockCodecTakes_data();
    void blockCodecTakes();
    void acknowledgementFramesAreToldByTheirMsgType_data();
    void acknowledgementFramesAreToldByTheirMsgType();

    void sending_data();
    void sending();
    void framesTheTunnelCannotCarryAreDropped_data();
    void framesTheTunnelCannotCarryAreDropped();
    void longestFrameGoesOut();

    void receiving_data();
    void receiving();
    void payloadIsWorkedOnAfterReadDataReturned();
    void gatheringLongerThanAnyFrameIsDropped();
    void wrongLinkOrClassIsDropped_data();
    void wrongLinkOrClassIsDropped();

private:
    // Hands a payload in as the service layer does and lets the queued work run.
    void deliver(const QByteArray& payload, Link link = Internal,
                 quint8 messageClass = MSG_CLASS_TRANSP_ACK);
    QByteArrayList sentBlocks();

    std::unique_ptr<GfallbackServiceC> service;
    std::unique_ptr<QSignalSpy> sent;
    std::unique_ptr<QSignalSpy> received;
};

void TestGfallbackService::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestGfallbackService::init()
{
    sent.reset();
    received.reset();
    service = std::make_unique<GfallbackServiceC>(nullptr, SERV_ID_GFALLBACK);
    QCOMPARE(service->serviceId, quint8(5));
    QCOMPARE(service->linkStatus(), GfallbackServiceC::FREE);
    sent = std::make_unique<QSignalSpy>(
        service.get(), SIGNAL(readyReadFromService(QByteArray, Link, quint8, quint8)));
    received = std::make_unique<QSignalSpy>(service.get(), SIGNAL(fallbackRx(quint16, QByteArray)));
}

void TestGfallbackService::deliver(const QByteArray& payload, Link link, quint8 messageClass)
{
    service->readData(payload, link, messageClass);
    QCoreApplication::sendPostedEvents(service.get(), QEvent::MetaCall);
}

QByteArrayList TestGfallbackService::sentBlocks()
{
    QByteArrayList blocks;
    for (const QList<QVariant>& args : qAsConst(*sent)) {
        // Every block goes on the internal link, service 5, class 1.
        if (args.at(1).value<Link>() != Internal || args.at(2).toInt() != 5
            || args.at(3).toInt() != MSG_CLASS_TRANSP_ACK)
            return { QByteArray("wrong link, service or class") };
        blocks.append(args.at(0).toByteArray());
    }
    sent->clear();
    return blocks;
}

void TestGfallbackService::blockCodecCuts_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<QStringList>("lengths"); // the remaining-length bytes of each block
    QTest::addColumn<QList<int>>("dataBytes");
    QTest::newRow("600 bytes") << 600 << QStringList { "5802", "5e01", "6400" }
                               << QList<int> { 250, 250, 100 };
    QTest::newRow("1 byte") << 1 << QStringList { "0100" } << QList<int> { 1 };
    QTest::newRow("exactly 250") << 250 << QStringList { "fa00" } << QList<int> { 250 };
    QTest::newRow("251") << 251 << QStringList { "fb00", "0100" } << QList<int> { 250, 1 };
    QTest::newRow("500") << 500 << QStringList { "f401", "fa00" } << QList<int> { 250, 250 };
    QTest::newRow("nothing") << 0 << QStringList {} << QList<int> {};
}

void TestGfallbackService::blockCodecCuts()
{
    QFETCH(int, frameBytes);
    QFETCH(QStringList, lengths);
    QFETCH(QList<int>, dataBytes);
    const QByteArray frame = messageFrame(frameBytes, 9);
    QByteArray rest = frame;
    QByteArray joined;
    for (int i = 0; i < lengths.size(); ++i) {
        const QByteArray cut = FallbackBlock::cutBlock(rest);
        QCOMPARE(cut.left(2).toHex(), lengths.at(i).toLatin1());
        QCOMPARE(cut.size() - 2, dataBytes.at(i));
        QCOMPARE(rest.size(), frame.size() - joined.size() - dataBytes.at(i));
        joined += cut.mid(2);
    }
    QCOMPARE(joined, frame);
    QVERIFY(rest.isEmpty());
    QVERIFY(FallbackBlock::cutBlock(rest).isEmpty());
}

void TestGfallbackService::blockCodecTakes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("surplus");
    QTest::addColumn<bool>("complete");
    const int request = int(FallbackBlock::PayloadKind::Request);
    const int ignored = int(FallbackBlock::PayloadKind::Ignored);
    const int isBlock = int(FallbackBlock::PayloadKind::Block);
    QTest::newRow("request") << QByteArray() << request << 0 << 0 << false;
    QTest::newRow("one byte") << hex("05") << ignored << 0 << 0 << false;
    QTest::newRow("00 00") << hex("0000") << isBlock << 0 << 0 << true;
    QTest::newRow("first of two") << block("2c01", 250, 1) << isBlock << 250 << 0 << false;
    QTest::newRow("last") << block("3200", 50, 1) << isBlock << 50 << 0 << true;
    QTest::newRow("surplus") << block("0300", 5, 1) << isBlock << 3 << 2 << true;
    QTest::newRow("length only") << hex("0300") << isBlock << 0 << 0 << false;
    QTest::newRow("more than 250 data bytes")
        << block("0401", 260, 1) << isBlock << 260 << 0 << true;
    QTest::newRow("largest remaining length")
        << block("ffff", 250, 1) << isBlock << 250 << 0 << false;
}

void TestGfallbackService::blockCodecTakes()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, kind);
    QFETCH(int, appended);
    QFETCH(int, surplus);
    QFETCH(bool, complete);
    QCOMPARE(int(FallbackBlock::kindOf(payload)), kind);
    QByteArray gathered("xy");
    const FallbackBlock::Taken taken = FallbackBlock::takeBlock(payload, gathered);
    QCOMPARE(taken.appended, appended);
    QCOMPARE(taken.surplus, surplus);
    QCOMPARE(taken.complete, complete);
    QCOMPARE(gathered, QByteArray("xy") + payload.mid(2, appended));
}

void TestGfallbackService::acknowledgementFramesAreToldByTheirMsgType_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("isAck");
    QTest::newRow("acknowledgement of a heartbeat") << ackFrame() << true;
    QTest::newRow("heartbeat") << hex("04 00 01 00 00 00 00 00 00 00 00 00 00 E8 E3 28 2C 00 00 00 "
                                      "00 00 00 00 00")
                               << false;
    QTest::newRow("M_STOP") << hex("00 00 01 07 00 00 00 00 00 00 00 00 00 C9 81 11 0D 00 00 00 00")
                            << false;
    QTest::newRow("msgType 2 is no acknowledgement") << hex("00 00 01 00 02") << false;
    QTest::newRow("too short for a msgType") << hex("00 00 01 00") << false;
}

void TestGfallbackService::acknowledgementFramesAreToldByTheirMsgType()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, isAck);
    QCOMPARE(FallbackBlock::isAcknowledgementFrame(frame), isAck);
}

void TestGfallbackService::sending_data()
{
    // Steps: "msg X" / "ack X" offer frame X to fallbackTx, "req" is an empty
    // payload from the microcontroller, "byte" a one-byte payload.
    // Expected after each step: the state, then the block sent, if any, as
    // "<remaining-length hex>:<frame>:<offset>:<data bytes>".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("600-byte message frame while free")
        << QStringList { "msg A", "req", "req", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250", "BUSY_MSG 5e01:A:250:250",
                         "BUSY_MSG_LAST_BLOCK 6400:A:500:100", "FREE" };
    QTest::newRow("acknowledgement offered during a transfer goes after its last block")
        << QStringList { "msg A", "ack K", "req", "req", "req", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250",   "BUSY_MSG",
                         "BUSY_MSG 5e01:A:250:250", "BUSY_MSG_LAST_BLOCK 6400:A:500:100",
                         "BUSY_ACK 1500:K:0:21",    "FREE" };
    QTest::newRow("acknowledgement while free")
        << QStringList { "ack K", "req" } << QStringList { "BUSY_ACK 1500:K:0:21", "FREE" };
    QTest::newRow("second message frame during a transfer is lost")
        << QStringList { "msg A", "msg B", "req", "req", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250", "BUSY_MSG", "BUSY_MSG 5e01:A:250:250",
                         "BUSY_MSG_LAST_BLOCK 6400:A:500:100", "FREE" };
    QTest::newRow("message frame offered after the last block waits for the next request")
        << QStringList { "msg A", "req", "req", "msg B", "req", "req", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250",
                         "BUSY_MSG 5e01:A:250:250",
                         "BUSY_MSG_LAST_BLOCK 6400:A:500:100",
                         "BUSY_MSG_LAST_BLOCK",
                         "BUSY_MSG 2c01:B:0:250",
                         "BUSY_MSG_LAST_BLOCK 3200:B:250:50",
                         "FREE" };
    QTest::newRow("message frame offered while an acknowledgement is out waits")
        << QStringList { "ack K", "msg C", "req", "req" }
        << QStringList { "BUSY_ACK 1500:K:0:21", "BUSY_ACK", "BUSY_MSG_LAST_BLOCK 6400:C:0:100",
                         "FREE" };
    QTest::newRow("acknowledgement goes before a waiting message frame")
        << QStringList { "ack K", "msg B", "ack L", "req", "req", "req", "req" }
        << QStringList { "BUSY_ACK 1500:K:0:21",
                         "BUSY_ACK",
                         "BUSY_ACK",
                         "BUSY_ACK 1500:L:0:21",
                         "BUSY_MSG 2c01:B:0:250",
                         "BUSY_MSG_LAST_BLOCK 3200:B:250:50",
                         "FREE" };
    QTest::newRow("second acknowledgement while one waits is lost")
        << QStringList { "msg A", "ack K", "ack L", "req", "req", "req", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250",
                         "BUSY_MSG",
                         "BUSY_MSG",
                         "BUSY_MSG 5e01:A:250:250",
                         "BUSY_MSG_LAST_BLOCK 6400:A:500:100",
                         "BUSY_ACK 1500:K:0:21",
                         "FREE" };
    QTest::newRow("one-block message frame")
        << QStringList { "msg C", "req" }
        << QStringList { "BUSY_MSG_LAST_BLOCK 6400:C:0:100", "FREE" };
    QTest::newRow("exactly 250 bytes are one block")
        << QStringList { "msg D", "req" }
        << QStringList { "BUSY_MSG_LAST_BLOCK fa00:D:0:250", "FREE" };
    QTest::newRow("251 bytes are two blocks")
        << QStringList { "msg E", "req", "req" }
        << QStringList { "BUSY_MSG fb00:E:0:250", "BUSY_MSG_LAST_BLOCK 0100:E:250:1", "FREE" };
    QTest::newRow("request with nothing to send")
        << QStringList { "req", "req" } << QStringList { "FREE", "FREE" };
    QTest::newRow("one-byte payload changes nothing")
        << QStringList { "msg A", "byte", "req" }
        << QStringList { "BUSY_MSG 5802:A:0:250", "BUSY_MSG", "BUSY_MSG 5e01:A:250:250" };
}

void TestGfallbackService::sending()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QCOMPARE(steps.size(), expected.size());
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList step = steps.at(i).split(QLatin1Char(' '));
        if (step.at(0) == QLatin1String("msg") || step.at(0) == QLatin1String("ack")) {
            const QByteArray frame = namedFrame(step.at(1));
            QCOMPARE(FallbackBlock::isAcknowledgementFrame(frame),
                     step.at(0) == QLatin1String("ack"));
            service->fallbackTx(quint16(0x1234), frame);
        } else if (step.at(0) == QLatin1String("req")) {
            deliver(QByteArray());
        } else {
            deliver(hex("01"));
        }

        const QStringList want = expected.at(i).split(QLatin1Char(' '));
        const QByteArrayList blocks = sentBlocks();
        const QString where = QStringLiteral("step %1 (%2)").arg(i).arg(steps.at(i));
        QVERIFY2(
            statusName(service->linkStatus()) == want.at(0),
            qPrintable(where + QStringLiteral(": state ") + statusName(service->linkStatus())));
        QVERIFY2(blocks.size() == want.size() - 1, qPrintable(where));
        if (want.size() > 1) {
            const QStringList cut = want.at(1).split(QLatin1Char(':'));
            const QByteArray expectedBlock = QByteArray::fromHex(cut.at(0).toLatin1())
                + namedFrame(cut.at(1)).mid(cut.at(2).toInt(), cut.at(3).toInt());
            QVERIFY2(blocks.at(0) == expectedBlock, qPrintable(where));
        }
    }
    QCOMPARE(received->count(), 0);
}

void TestGfallbackService::framesTheTunnelCannotCarryAreDropped_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::newRow("empty") << 0;
    QTest::newRow("longer than the 16-bit remaining length") << 65536;
}

void TestGfallbackService::framesTheTunnelCannotCarryAreDropped()
{
    QFETCH(int, frameBytes);
    LogCapture log;
    service->fallbackTx(0, messageFrame(frameBytes, 1));
    QCOMPARE(service->linkStatus(), GfallbackServiceC::FREE);
    QCOMPARE(sent->count(), 0);
    QVERIFY(
        log.contains(QStringLiteral("GfallbackServiceC::fallbackTx() dropped a frame of %1 bytes")
                         .arg(frameBytes)));

    // The tunnel still carries the next frame.
    service->fallbackTx(0, namedFrame("C"));
    QCOMPARE(sentBlocks(), QByteArrayList { hex("6400") + namedFrame("C") });
}

void TestGfallbackService::longestFrameGoesOut()
{
    const QByteArray frame = messageFrame(FallbackBlock::MaxFrameBytes, 3);
    service->fallbackTx(0, frame);
    QByteArray joined;
    int blocks = 1;
    QByteArrayList out = sentBlocks();
    QCOMPARE(out.at(0).left(2), hex("ffff"));
    while (service->linkStatus() == GfallbackServiceC::BUSY_MSG) {
        deliver(QByteArray());
        ++blocks;
        out += sentBlocks();
    }
    QCOMPARE(service->linkStatus(), GfallbackServiceC::BUSY_MSG_LAST_BLOCK);
    for (const QByteArray& b : qAsConst(out))
        joined += b.mid(2);
    QCOMPARE(joined, frame);
    QCOMPARE(blocks, 263); // ceil(65535 / 250)
    QCOMPARE(out.last().left(2), hex("2300")); // 65535 - 262 * 250 = 35 = 0x23
}

void TestGfallbackService::receiving_data()
{
    QTest::addColumn<QByteArrayList>("payloads");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<int>("surplus"); // bytes named by the discard line, 0: no line
    const QByteArray first = block("2c01", 250, 1);
    const QByteArray last = block("3200", 50, 2);
    const QByteArray fiveData = block("0300", 5, 3);
    QTest::newRow("250 and 50 bytes give one message of 300")
        << QByteArrayList { first, last } << QByteArrayList { first.mid(2) + last.mid(2) } << 0;
    QTest::newRow("surplus bytes are dropped and the next message starts afresh")
        << QByteArrayList { fiveData, block("0200", 2, 4) }
        << QByteArrayList { fiveData.mid(2, 3), block("0200", 2, 4).mid(2) } << 2;
    QTest::newRow("00 00 delivers an empty message")
        << QByteArrayList { hex("0000") } << QByteArrayList { QByteArray() } << 0;
    QTest::newRow("00 00 delivers what was gathered")
        << QByteArrayList { block("0a00", 4, 5), hex("0000") }
        << QByteArrayList { block("0a00", 4, 5).mid(2) } << 0;
    QTest::newRow("one-byte payload between blocks is ignored")
        << QByteArrayList { first, hex("7f"), last }
        << QByteArrayList { first.mid(2) + last.mid(2) } << 0;
    QTest::newRow("request between blocks leaves the gathering alone")
        << QByteArrayList { first, QByteArray(), last }
        << QByteArrayList { first.mid(2) + last.mid(2) } << 0;
    QTest::newRow("a block of more than 250 data bytes is taken")
        << QByteArrayList { block("0401", 260, 6) }
        << QByteArrayList { block("0401", 260, 6).mid(2) } << 0;
    QTest::newRow("an incomplete message waits")
        << QByteArrayList { first } << QByteArrayList {} << 0;
    QTest::newRow("two messages in a row") << QByteArrayList { hex("0100aa"), hex("0200bbcc") }
                                           << QByteArrayList { hex("aa"), hex("bbcc") } << 0;
}

void TestGfallbackService::receiving()
{
    QFETCH(QByteArrayList, payloads);
    QFETCH(QByteArrayList, messages);
    QFETCH(int, surplus);
    LogCapture log;
    for (const QByteArray& payload : qAsConst(payloads))
        deliver(payload);
    QCOMPARE(received->count(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        QCOMPARE(received->at(i).at(0).value<quint16>(), quint16(0));
        QCOMPARE(received->at(i).at(1).toByteArray(), messages.at(i));
    }
    if (surplus > 0)
        QCOMPARE(
            log.count(QStringLiteral("Discarding message tail. length %1 bytes.").arg(surplus)), 1);
    else
        QVERIFY(!log.contains(QStringLiteral("Discarding")));
    QCOMPARE(sent->count(), 0);
}

void TestGfallbackService::payloadIsWorkedOnAfterReadDataReturned()
{
    service->readData(hex("0100aa"), Internal, MSG_CLASS_TRANSP_ACK);
    QCOMPARE(received->count(), 0);
    QCoreApplication::sendPostedEvents(service.get(), QEvent::MetaCall);
    QCOMPARE(received->count(), 1);
    QCOMPARE(received->at(0).at(1).toByteArray(), hex("aa"));
}

void TestGfallbackService::gatheringLongerThanAnyFrameIsDropped()
{
    // A faulty peer that announces the largest frame but never ends it.
    LogCapture log;
    for (int i = 0; i < 263; ++i)
        deliver(block("ffff", 250, i));
    QCOMPARE(received->count(), 0);
    QCOMPARE(log.count(QStringLiteral("GfallbackServiceC discarding 65750 gathered bytes")), 1);
    deliver(hex("0200bbcc"));
    QCOMPARE(received->count(), 1);
    QCOMPARE(received->at(0).at(1).toByteArray(), hex("bbcc"));
}

void TestGfallbackService::wrongLinkOrClassIsDropped_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("messageClass");
    QTest::addColumn<QString>("line");
    QTest::newRow("G-link") << int(Graphical) << 1
                            << QStringLiteral("Unexpected fromLink: not Internal!");
    QTest::newRow("class 2") << int(
        Internal) << 2 << QStringLiteral("Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!");
    QTest::newRow("class 3") << int(
        Internal) << 3 << QStringLiteral("Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!");
    QTest::newRow("class 0") << int(
        Internal) << 0 << QStringLiteral("Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!");
}

void TestGfallbackService::wrongLinkOrClassIsDropped()
{
    QFETCH(int, link);
    QFETCH(int, messageClass);
    QFETCH(QString, line);
    service->fallbackTx(0, namedFrame("A"));
    sentBlocks();
    LogCapture log;
    deliver(hex("0100aa"), Link(link), quint8(messageClass)); // a whole message
    deliver(QByteArray(), Link(link), quint8(messageClass)); // a request
    QCOMPARE(log.messages(QtDebugMsg), QStringList({ line, line }));
    QCOMPARE(received->count(), 0);
    QCOMPARE(sent->count(), 0);
    QCOMPARE(service->linkStatus(), GfallbackServiceC::BUSY_MSG);
}

ORVANE_TEST_MAIN(TestGfallbackService)
#include "tst_gfallbackservice.moc"
