/*
 * Sends messages through a TransportLayer to a simulated peer and checks both ends: the frames the
 * peer recorded, and the signals the layer emitted, which three spies collect. init() starts just
 * the simulator; a test sets its faults and then calls startLink(), because the layer opens the
 * port in its constructor. What the tests pin down is stop-and-wait: one message in flight, three
 * transmissions about 50 ms apart at most, then one failure that also drops the queue. Incoming
 * frames are handled in the event loop, so results are awaited with QTRY macros, and a fixed wait
 * follows where nothing more may happen.
 */
#include "linktypes.h"
#include "logcapture.h"
#include "mcucodec.h"
#include "mcuechoservice.h"
#include "mcusimulator.h"
#include "metatypes.h"
#include "testenv.h"
#include "testmain.h"
#include "transportlayer.h"

#include <QtTest>

#include <functional>
#include <memory>

// Test data columns and QFETCH carry the enum in a QVariant, which needs this declaration. It has
// to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(McuSimulator::Injection)

namespace {

// An upper bound for a slow machine. Even a link failure normally takes well under a second: three
// time-outs of about 50 ms.
constexpr int WaitMs = 5000;

// The range includes bytes with a meaning in the framing, such as the start byte 0x82, the escape
// byte 0x90 and the line end 0x0a. They must arrive as plain payload.
QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// The result of the parse is not checked, so this suits frames known to be well formed, such as
// those inject() returns for GoodFrame.
McuMessage decodedMessage(const QByteArray& wire)
{
    McuMessage message;
    McuCodec::parse(McuCodec::decode(wire).messageBytes, &message);
    return message;
}

} // namespace

// The transport layer end to end: the real serial code over a pseudo-terminal
// against the microcontroller simulator, which logs every frame with its time.
class TestTransportLayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstMessagesOnTheWire_data();
    void firstMessagesOnTheWire();
    void acknowledgementOnTheWire();
    void everyByteValueBothWays();
    void packetNumbersRunModulo64AndAnswersDoNotCount();
    void lateAcknowledgementCopyLeavesWaitingMessages();
    void silentPeerGetsThreeTransmissionsThenOneFailure();
    void linkCarriesOnAfterAFailure();
    void nextMessageGoesOutOnTheAcknowledgement();
    void acknowledgementIsOnTheWireBeforeDelivery();
    void rejectedFramesAreDroppedUnacknowledged_data();
    void rejectedFramesAreDroppedUnacknowledged();
    void twoFramesInOneWriteAreTwoMessages();
    void unknownServiceIdsArePassedUp_data();
    void unknownServiceIdsArePassedUp();
    void requestToThePeerIsAnsweredAndDelivered();
    void answerCarriesTheRequestsPacketNumber();
    void lateCopyOfAnAnswerIsNotDelivered();
    void resetAcknowledgementIsReportedOnce();
    void systemEventAcknowledgementsNameTheirEvent();
    void clearSendBuffer_data();
    void clearSendBuffer();
    void lateAcknowledgementStillCounts();
    void droppedAcknowledgementsAreRetransmittedFor();
    void repeatedMessageIsDeliveredOnce_data();
    void repeatedMessageIsDeliveredOnce();
    void lateStartingPeer();
    void missingTtyEndsInLinkFailure();

private:
    void startLink();
    void silencePeer();
    void send(const QByteArray& payload, quint8 serviceId, quint8 messageClass);
    QVector<McuFrameRecord>
    receivedMatching(const std::function<bool(const McuMessage&)>& match) const;
    // Received messages with retransmissions folded: a heavily loaded machine
    // may let a 50 ms time-out pass before an acknowledgement is handled.
    QVector<McuFrameRecord> receivedOnce() const;

    // Each test gets its own simulator from init(). The other four stay null until startLink().
    std::unique_ptr<McuSimulator> mcu;
    std::unique_ptr<TransportLayer> link;
    std::unique_ptr<QSignalSpy> delivered;
    std::unique_ptr<QSignalSpy> failures;
    std::unique_ptr<QSignalSpy> resets;
};

void TestTransportLayer::initTestCase()
{
    // The spies keep signal arguments as QVariants, so the types have to be registered before the
    // first spy is made.
    registerOrvaneMetaTypes();
}

void TestTransportLayer::init()
{
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    QVERIFY2(mcu->start(), qPrintable(mcu->errorString()));
}

void TestTransportLayer::startLink()
{
    // The spies are attached before control returns to the event loop, so no message can be
    // delivered or failure reported ahead of them.
    link = std::make_unique<TransportLayer>();
    delivered = std::make_unique<QSignalSpy>(link.get(), &TransportLayer::readyRead);
    failures = std::make_unique<QSignalSpy>(link.get(), &TransportLayer::internLinkFail);
    resets = std::make_unique<QSignalSpy>(link.get(), &TransportLayer::resetAckRecieved);
}

// A silent peer still records the frames it receives and merely stops answering, so the
// retransmissions can be counted.
void TestTransportLayer::silencePeer()
{
    McuFaults faults;
    faults.silent = true;
    mcu->setFaults(faults);
}

void TestTransportLayer::cleanup()
{
    // The spies go before the link they watch, and the link goes before the simulator at the other
    // end of its serial line.
    delivered.reset();
    failures.reset();
    resets.reset();
    link.reset();
    mcu.reset();
}

// Takes the path of a service's message. The layer chooses the packet number, and if nothing is in
// flight the frame is written during this call; otherwise it waits in the send buffer.
void TestTransportLayer::send(const QByteArray& payload, quint8 serviceId, quint8 messageClass)
{
    link->readDataFromService(payload, Internal, serviceId, messageClass);
}

// Frames that could not be decoded are left out, since their message fields mean nothing. The
// result is a snapshot, so a test that waits for more frames has to call this again at each try.
QVector<McuFrameRecord>
TestTransportLayer::receivedMatching(const std::function<bool(const McuMessage&)>& match) const
{
    QVector<McuFrameRecord> result;
    for (const McuFrameRecord& record : mcu->received()) {
        if (record.decoded && match(record.message))
            result.append(record);
    }
    return result;
}

// Copies are recognised by identical wire bytes. Two different messages in a row have different
// packet numbers, so they are never folded, even with the same payload. For example, message A, an
// answer and A again become A and the answer.
QVector<McuFrameRecord> TestTransportLayer::receivedOnce() const
{
    QVector<McuFrameRecord> result;
    QByteArray lastNumbered; // answers go out at once, so one can come between two copies
    for (const McuFrameRecord& record : mcu->received()) {
        if (!record.isAck()) {
            if (record.wire == lastNumbered)
                continue;
            lastNumbered = record.wire;
        } else if (!result.isEmpty() && result.last().wire == record.wire) {
            // An answer is dropped only if the same bytes were the last entry kept, so equal
            // answers with a message between them both stay.
            continue;
        }
        result.append(record);
    }
    return result;
}

void TestTransportLayer::firstMessagesOnTheWire_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    // After the start byte 0x82 comes 0x40: class 1 in the top two bits and packet number 0 in the
    // lower six. The next byte is the service id, then the payload, and 0x0a ends the line.
    QTest::newRow("RESET 40 00 00")
        << QByteArray(1, '\0') << QByteArray::fromHex("82400000c14f5cc00a");
    // The payload byte 0x82 would look like the start of a frame, so it goes out as the two bytes
    // 90 02.
    QTest::newRow("40 00 82 with an escape")
        << QByteArray(1, '\x82') << QByteArray::fromHex("8240009002a1c187400a");
}

// The first message of a fresh layer has packet number 0.
void TestTransportLayer::firstMessagesOnTheWire()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);
    startLink();
    send(payload, SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK);
    QVERIFY(mcu->waitForReceived([](const McuFrameRecord&) { return true; }, WaitMs));
    QCOMPARE(mcu->received().first().wire.toHex(' '), wire.toHex(' '));
}

void TestTransportLayer::acknowledgementOnTheWire()
{
    startLink();
    // The acknowledgement must repeat the packet number and service id of this frame. Class 3 and
    // packet 5 give 3 * 64 + 5 = 0xc5, the second byte expected below, followed by service 1 and
    // no payload.
    mcu->writeRaw(
        McuCodec::encode({ McuMessage::TransportAck, 5, 1, QByteArray::fromHex("0102") }));
    QTRY_VERIFY(!mcu->received().isEmpty());
    QCOMPARE(mcu->received().first().wire.toHex(' '),
             QByteArray::fromHex("82c50150812d6b0a").toHex(' '));
    QTRY_COMPARE(delivered->count(), 1);
    // The arguments of readyRead are payload, link, service id and message class, in this order.
    // The spies are read by these positions throughout.
    const QList<QVariant> call = delivered->first();
    QCOMPARE(call.at(0).toByteArray(), QByteArray::fromHex("0102"));
    QCOMPARE(call.at(1).value<Link>(), Internal);
    QCOMPARE(call.at(2).toInt(), 1);
    QCOMPARE(call.at(3).toInt(), int(MSG_CLASS_TRANSP_ACK));
}

void TestTransportLayer::everyByteValueBothWays()
{
    startLink();
    send(everyByteValue(), SERV_ID_CONFIGURATION, MSG_CLASS_TRANSP_ACK);
    QVERIFY(
        mcu->waitForReceived([](const McuFrameRecord& record) { return record.decoded; }, WaitMs));
    // The simulator has undone the escaping here, so this covers the layer's encoder. The injected
    // frame below covers its decoder.
    QCOMPARE(mcu->received().first().message.payload, everyByteValue());

    mcu->inject(McuSimulator::Injection::GoodFrame, SERV_ID_NOTIFICATION, everyByteValue());
    QTRY_COMPARE(delivered->count(), 1);
    QCOMPARE(delivered->first().at(0).toByteArray(), everyByteValue());
    QCOMPARE(delivered->first().at(2).toInt(), int(SERV_ID_NOTIFICATION));
    QCOMPARE(failures->count(), 0);
}

void TestTransportLayer::packetNumbersRunModulo64AndAnswersDoNotCount()
{
    // The first message goes out twice, the answer below in between: its
    // acknowledgement is lost.
    McuFaults faults;
    // The copy of message 0 then comes after the answer sent in the loop, which is the case
    // receivedOnce() has to fold across an answer.
    faults.dropAcks = 1;
    mcu->setFaults(faults);
    startLink();
    // Enough to pass the wrap: message 63 carries 63, message 64 carries 0 again and the last one,
    // 69, carries 5.
    constexpr int Messages = 70;
    for (int i = 0; i < Messages; ++i) {
        // Every third a request (class 2); the simulator answers those.
        send(QByteArray(1, char(i)), SERV_ID_PROCESS_DATA,
             i % 3 == 2 ? MSG_CLASS_SERVICE_ACK : MSG_CLASS_TRANSP_ACK);
        // Queued between messages 10 and 11. If an answer used up a number, message 11 would carry
        // 12 and the comparison below would fail.
        if (i == 10)
            send(QByteArray("answer"), SERV_ID_CONFIGURATION, MSG_CLASS_ACK);
    }
    // Evaluated again at each try, because the records grow while the event loop runs. Answers are
    // left out, so the index in the result is the index of the message sent.
    auto numbered = [&] {
        QVector<McuFrameRecord> result;
        for (const McuFrameRecord& record : receivedOnce()) {
            if (record.message.messageClass != McuMessage::Ack)
                result.append(record);
        }
        return result;
    };
    // Seventy exchanges run one after the other, and the first includes a time-out, so the limit
    // is longer than WaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(numbered().size(), Messages, 20000);
    const QVector<McuFrameRecord> records = numbered();
    for (int i = 0; i < Messages; ++i) {
        QCOMPARE(int(records.at(i).message.payload.at(0)), i);
        QCOMPARE(int(records.at(i).message.packetNumber), i % 64);
    }
    const auto answers
        = receivedMatching([](const McuMessage& m) { return m.messageClass == McuMessage::Ack; });
    QCOMPARE(answers.size(), 1);
    QCOMPARE(int(answers.first().message.packetNumber), 0); // no request received yet
    QCOMPARE(failures->count(), 0);
}

// A copy of an acknowledgement arriving late (for a retransmitted message)
// carries the packet number of a message 64 places further in the queue: that
// message has not been sent and must still go out.
void TestTransportLayer::lateAcknowledgementCopyLeavesWaitingMessages()
{
    startLink();
    // The smallest number that repeats a packet number: messages 0 and 64 both carry 0.
    constexpr int Messages = 65;
    for (int i = 0; i < Messages; ++i)
        send(QByteArray(1, char(i)), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    // The simulator acknowledges the first message while the link cannot yet
    // handle it (this thread is busy here); the copy follows at once.
    QVERIFY(mcu->waitForReceived([](const McuFrameRecord&) { return true; }, WaitMs));
    // When this copy is handled, the first acknowledgement has already removed message 0, and the
    // only message left with number 0 is the one still waiting at the end. Matching by number
    // alone would remove that one, and payload 64 would never be sent.
    mcu->writeRaw(McuCodec::encode({ McuMessage::Ack, 0, SERV_ID_PROCESS_DATA, QByteArray() }),
                  QStringLiteral("late copy of the acknowledgement"));
    const auto payloads = [&] {
        QVector<int> result;
        for (const McuFrameRecord& record : receivedOnce())
            result.append(int(record.message.payload.at(0)));
        return result;
    };
    // The list must hold the payloads 0 to 64 without a gap. A wrongly removed message would leave
    // it at 64 entries until the time-out.
    QTRY_COMPARE_WITH_TIMEOUT(payloads().size(), Messages, 20000);
    for (int i = 0; i < Messages; ++i)
        QCOMPARE(payloads().at(i), i);
    QCOMPARE(failures->count(), 0);
}

void TestTransportLayer::silentPeerGetsThreeTransmissionsThenOneFailure()
{
    silencePeer();
    startLink();
    send(QByteArray("first"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    send(QByteArray("second"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_COMPARE_WITH_TIMEOUT(failures->count(), 1, WaitMs);
    // Eight time-outs of 50 ms: long enough for the second message to be sent and to fail as well,
    // if it were still queued.
    QTest::qWait(400); // nothing more may follow
    QCOMPARE(failures->count(), 1);

    // Frames the simulator has not read yet are taken in first, so that a surplus transmission
    // would be counted.
    mcu->processInput();
    const QVector<McuFrameRecord> seen = mcu->received();
    // Three copies of the first message and none of the second: the failure discards what was
    // waiting behind it, and one signal stands for the whole queue.
    QCOMPARE(seen.size(), 3);
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen.at(i).message.payload, QByteArray("first"));
        // A retransmission repeats the frame byte for byte, packet number included. That is how
        // the peer can recognise a copy.
        QCOMPARE(seen.at(i).wire, seen.first().wire);
        if (i > 0) {
            const qint64 gapMs = (seen.at(i).timeUs - seen.at(i - 1).timeUs) / 1000;
            // The limits lie well to both sides of the 50 ms time-out: a copy sent at once fails
            // the lower one, while a loaded machine gets ample room above.
            QVERIFY2(gapMs >= 30 && gapMs <= 250,
                     qPrintable(QStringLiteral("gap %1 ms").arg(gapMs)));
        }
    }
}

void TestTransportLayer::linkCarriesOnAfterAFailure()
{
    silencePeer();
    startLink();
    send(QByteArray("lost"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_COMPARE_WITH_TIMEOUT(failures->count(), 1, WaitMs);

    // Default faults make the peer answer again. The link is neither restarted nor reset: the
    // failure emptied the queue, and the next message goes out like any other.
    mcu->setFaults(McuFaults());
    send(QByteArray("after"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_VERIFY(
        !receivedMatching([](const McuMessage& m) { return m.payload == "after"; }).isEmpty());
    // Long enough for three time-outs, so an acknowledgement that was not accepted would show up
    // as a second failure.
    QTest::qWait(300);
    QCOMPARE(failures->count(), 1);
}

void TestTransportLayer::nextMessageGoesOutOnTheAcknowledgement()
{
    startLink();
    // The first message is sent at once. The other two wait, and the acknowledgement of one
    // message releases the next, which keeps them in order.
    send(QByteArray("one"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    send(QByteArray("two"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    send(QByteArray("three"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_COMPARE(receivedOnce().size(), 3);
    const auto seen = receivedOnce();
    QCOMPARE(seen.at(0).message.payload, QByteArray("one"));
    QCOMPARE(seen.at(1).message.payload, QByteArray("two"));
    QCOMPARE(seen.at(2).message.payload, QByteArray("three"));
    QTest::qWait(200);
    // Repeats are folded, so an extra entry would be a message that nobody sent.
    QCOMPARE(receivedOnce().size(), 3);
    QCOMPARE(failures->count(), 0);
}

void TestTransportLayer::acknowledgementIsOnTheWireBeforeDelivery()
{
    startLink();
    bool ackSeenAtDelivery = false;
    // The slot runs inside the layer's emit, so the layer cannot continue until it returns. Were
    // the acknowledgement written after the signal, the wait in here would time out and the flag
    // would stay false.
    connect(link.get(), &TransportLayer::readyRead, this,
            [&](const QByteArray&, Link, quint8 serviceId, quint8) {
                // The layer wrote the acknowledgement before emitting: it is
                // on its way to the simulator already.
                ackSeenAtDelivery = mcu->waitForReceived(
                    [serviceId](const McuFrameRecord& record) {
                        return record.isAck() && record.message.serviceId == serviceId;
                    },
                    WaitMs);
            });
    // inject() returns the bytes it wrote; decoding them yields the packet number the simulator
    // chose, which the acknowledgement has to repeat.
    const quint8 packet = decodedMessage(mcu->inject(McuSimulator::Injection::GoodFrame,
                                                     SERV_ID_PROCESS_DATA, QByteArray("joystick")))
                              .packetNumber;
    QTRY_COMPARE(delivered->count(), 1);
    QVERIFY(ackSeenAtDelivery);
    const auto acks
        = receivedMatching([](const McuMessage& m) { return m.messageClass == McuMessage::Ack; });
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().message.packetNumber, packet);
    QCOMPARE(acks.first().message.payload, QByteArray());
}

void TestTransportLayer::rejectedFramesAreDroppedUnacknowledged_data()
{
    QTest::addColumn<McuSimulator::Injection>("injection");
    QTest::addColumn<QString>("logged");
    const QString crc
        = QStringLiteral("TransportLayer::readDataFromInternal() - messageLayer check failed!");
    const QString shortMessage = QStringLiteral("message shorter than its header");
    QTest::newRow("bad CRC") << McuSimulator::Injection::BadCrc << crc;
    // Noise and overlong lines have no log line of their own: they are dropped like a bad CRC, as
    // a line whose check fails.
    QTest::newRow("noise before the start byte")
        << McuSimulator::Injection::NoiseBeforeStart << crc;
    QTest::newRow("line longer than 512 bytes") << McuSimulator::Injection::OverlongLine << crc;
    // A frame of class 0 is turned down for its class, so it gets a message different from that of
    // a damaged frame.
    QTest::newRow("class 0") << McuSimulator::Injection::Class0
                             << QStringLiteral("MSG_CLASS_RESERVED");
    QTest::newRow("1-byte message") << McuSimulator::Injection::ShortMessage << shortMessage;
    QTest::newRow("empty message") << McuSimulator::Injection::EmptyMessage << shortMessage;
}

void TestTransportLayer::rejectedFramesAreDroppedUnacknowledged()
{
    QFETCH(McuSimulator::Injection, injection);
    QFETCH(QString, logged);
    startLink();
    LogCapture log;
    mcu->inject(injection);
    // The good frame follows the rejected one directly. Its delivery shows that the layer is back
    // in step at the next frame, and also that the rejected one has been dealt with by then.
    const McuMessage good = decodedMessage(
        mcu->inject(McuSimulator::Injection::GoodFrame, SERV_ID_PROCESS_DATA, QByteArray("good")));

    QTRY_COMPARE(delivered->count(), 1);
    QCOMPARE(delivered->first().at(0).toByteArray(), QByteArray("good"));
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join(QLatin1Char('\n'))));
    // Leaves time for an acknowledgement of the rejected frame to turn up. The one found must
    // carry the good frame's number.
    QTest::qWait(150);
    mcu->processInput();
    const auto acks
        = receivedMatching([](const McuMessage& m) { return m.messageClass == McuMessage::Ack; });
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().message.packetNumber, good.packetNumber);
    QCOMPARE(delivered->count(), 1);
}

void TestTransportLayer::twoFramesInOneWriteAreTwoMessages()
{
    startLink();
    // The simulator puts the payload into the first frame and doubles it in the second, so the
    // deliveries "x" and "xx" also show the order. One read may bring both, and the layer must not
    // stop after the first.
    mcu->inject(McuSimulator::Injection::TwoFramesInOneWrite, SERV_ID_PROCESS_DATA,
                QByteArray("x"));
    QTRY_COMPARE(delivered->count(), 2);
    QCOMPARE(delivered->at(0).at(0).toByteArray(), QByteArray("x"));
    QCOMPARE(delivered->at(1).at(0).toByteArray(), QByteArray("xx"));
    QTRY_COMPARE(receivedMatching([](const McuMessage& m) {
                     return m.messageClass == McuMessage::Ack;
                 }).size(),
                 2);
}

void TestTransportLayer::unknownServiceIdsArePassedUp_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::newRow("6, power, no service") << 6;
    QTest::newRow("255") << 255;
}

// The transport does not judge service ids; the service layer drops those
// without a service.
void TestTransportLayer::unknownServiceIdsArePassedUp()
{
    QFETCH(int, serviceId);
    startLink();
    mcu->inject(McuSimulator::Injection::UnknownService, quint8(serviceId), QByteArray("u"));
    QTRY_COMPARE(delivered->count(), 1);
    QCOMPARE(delivered->first().at(2).toInt(), serviceId);
    // The acknowledgement says that the frame arrived intact, not that a service took it. Without
    // it the peer would send the message again.
    QTRY_COMPARE(receivedMatching([](const McuMessage& m) {
                     return m.messageClass == McuMessage::Ack;
                 }).size(),
                 1);
}

void TestTransportLayer::requestToThePeerIsAnsweredAndDelivered()
{
    // The echo returns the request's own payload, so the class of the delivery, MSG_CLASS_ACK, is
    // what marks it as the answer.
    new McuEchoService(SERV_ID_CONFIGURATION, mcu.get());
    startLink();
    send(QByteArray("RCSR"), SERV_ID_CONFIGURATION, MSG_CLASS_SERVICE_ACK);
    QTRY_VERIFY(delivered->count() >= 1);
    const QList<QVariant> call = delivered->first();
    QCOMPARE(call.at(0).toByteArray(), QByteArray("RCSR"));
    QCOMPARE(call.at(2).toInt(), int(SERV_ID_CONFIGURATION));
    QCOMPARE(call.at(3).toInt(), int(MSG_CLASS_ACK));
    // The answer took the request out of the send buffer.
    QTest::qWait(200);
    // The wait covers several time-outs. A request still in the buffer would have been sent three
    // times and then reported as failed.
    QCOMPARE(receivedOnce().size(), 1);
    QCOMPARE(failures->count(), 0);

    // A peer without that service answers empty: acknowledged, nothing delivered.
    send(QByteArray("HWID"), SERV_ID_NOTIFICATION, MSG_CLASS_SERVICE_ACK);
    // An empty answer produces no signal to wait for, so the test waits a fixed time and then
    // looks for the absence of a delivery and of a failure.
    QTest::qWait(200);
    QCOMPARE(receivedOnce().size(), 2);
    // The contents are checked, not the number: whatever was delivered must come from the first
    // request.
    for (const QList<QVariant>& call : *delivered)
        QCOMPARE(call.at(0).toByteArray(), QByteArray("RCSR"));
    QCOMPARE(failures->count(), 0);
}

void TestTransportLayer::answerCarriesTheRequestsPacketNumber()
{
    startLink();
    send(QByteArray("a"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK); // our own numbering moves on
    // Answer requests at once, as a service does.
    connect(link.get(), &TransportLayer::readyRead, this,
            [this](const QByteArray&, Link, quint8 serviceId, quint8 messageClass) {
                // This runs while the layer is still emitting readyRead, so send() enters the
                // layer a second time. Services answer in this way, and it has to work.
                if (messageClass == MSG_CLASS_SERVICE_ACK)
                    send(QByteArray::fromHex("05000000"), serviceId, MSG_CLASS_ACK);
            });
    QSignalSpy acknowledgedAtPeer(mcu.get(), &McuSimulator::acknowledged);
    mcu->send(SERV_ID_PROCESS_DATA, QByteArray("p")); // packet 0 of the peer
    // The peer counts its own messages: "p" was number 0, so the request is number 1. The answer
    // has to carry this number and not one from the layer's own count.
    const quint8 request
        = mcu->send(SERV_ID_CONFIGURATION, QByteArray("BUID"), McuMessage::ServiceAck);
    QCOMPARE(int(request), 1);
    // One for "p" and one for the request, whose answer serves as its acknowledgement.
    QTRY_COMPARE(acknowledgedAtPeer.count(), 2);
    QCOMPARE(acknowledgedAtPeer.at(1).at(1).toInt(), int(request));

    // The acknowledgement of "p" has the same class but no payload, so the filter for non-empty
    // payloads leaves just the answer.
    const auto answers = receivedMatching([](const McuMessage& m) {
        return m.messageClass == McuMessage::Ack && !m.payload.isEmpty();
    });
    QVERIFY(!answers.isEmpty());
    for (const McuFrameRecord& answer : answers) {
        QCOMPARE(answer.message.packetNumber, request);
        QCOMPARE(int(answer.message.serviceId), int(SERV_ID_CONFIGURATION));
        QCOMPARE(answer.message.payload, QByteArray::fromHex("05000000"));
    }
    const QList<QVariant> lastDelivery = delivered->last();
    QCOMPARE(lastDelivery.at(0).toByteArray(), QByteArray("BUID"));
    QCOMPARE(lastDelivery.at(3).toInt(), int(MSG_CLASS_SERVICE_ACK));
}

void TestTransportLayer::resetAcknowledgementIsReportedOnce()
{
    startLink();
    send(QByteArray(1, '\0'), SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK); // RESET
    QTRY_COMPARE(resets->count(), 1);
    send(QByteArray(1, '\x01'), SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK); // SELECT
    // The payload is the RESET code but the service is another one. The layer has to look at both
    // before it reports a reset.
    send(QByteArray(1, '\0'), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK); // not a system event
    // Messages go out one at a time, so the third on the wire means that the second has been
    // acknowledged. The short wait covers the third.
    QTRY_COMPARE(receivedOnce().size(), 3);
    QTest::qWait(100);
    QCOMPARE(resets->count(), 1);
}

void TestTransportLayer::systemEventAcknowledgementsNameTheirEvent()
{
    startLink();
    QSignalSpy acknowledged(link.get(), &TransportLayer::systemEventAcknowledged);
    send(QByteArray(1, '\0'), SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK); // RESET
    send(QByteArray(1, '\x01'), SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK); // SELECT
    send(QByteArray(1, '\x02'), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK); // not a system event
    send(QByteArray(1, '\x02'), SERV_ID_SYSTEM_EVENT, MSG_CLASS_TRANSP_ACK); // UNSELECT
    // One message in flight at a time: the process data was acknowledged
    // before the UNSELECT was.
    QTRY_COMPARE(acknowledged.count(), 3);
    QList<int> events;
    for (const QList<QVariant>& arguments : qAsConst(acknowledged))
        events << arguments.at(0).toInt();
    // Exactly the three system events, in the order sent. The process data in between also has
    // payload 2 and would show up as an extra 2 if the service were ignored.
    QCOMPARE(events, (QList<int> { 0, 1, 2 }));
    QCOMPARE(resets->count(), 1);
}

void TestTransportLayer::clearSendBuffer_data()
{
    // The state is the number passed to clearSendBuffer(), and the failures tell whether the
    // buffer survived: with a silent peer, a message that is still queued ends in one failure.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("failuresExpected");
    QTest::newRow("SELECTED empties it") << 2 << 0;
    QTest::newRow("WAITING keeps it") << 1 << 1;
    QTest::newRow("ARMED_ENABLED keeps it") << 3 << 1;
}

void TestTransportLayer::clearSendBuffer()
{
    QFETCH(int, state);
    QFETCH(int, failuresExpected);
    silencePeer();
    startLink();
    send(QByteArray("a"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    send(QByteArray("b"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    // By now "a" has been written once and "b" is waiting. Clearing cannot take back the frame on
    // the wire, but it must stop both the retransmissions of "a" and the sending of "b".
    link->clearSendBuffer(quint8(state));
    if (failuresExpected)
        QTRY_COMPARE_WITH_TIMEOUT(failures->count(), failuresExpected, WaitMs);
    QTest::qWait(400); // nothing more may follow
    QCOMPARE(failures->count(), failuresExpected);
    mcu->processInput();
    // Kept, "a" is sent three times, and its failure drops "b". Cleared, the one frame from before
    // the call is all there is.
    QCOMPARE(mcu->received().size(), failuresExpected ? 3 : 1);
}

void TestTransportLayer::lateAcknowledgementStillCounts()
{
    McuFaults faults;
    faults.ackDelayMs = 80; // after the first retransmission, before the third
    mcu->setFaults(faults);
    startLink();
    // Transmissions go out at about 0 and 50 ms, and the acknowledgement of the first arrives at
    // about 80 ms. It must settle the message although a copy has been sent since. A third copy,
    // due at about 100 ms, can slip out on a slow machine.
    send(QByteArray("slow"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTest::qWait(500);
    QCOMPARE(failures->count(), 0);
    const int transmissions = mcu->received().size();
    QVERIFY2(transmissions >= 2 && transmissions <= 3, qPrintable(QString::number(transmissions)));
}

void TestTransportLayer::droppedAcknowledgementsAreRetransmittedFor()
{
    McuFaults faults;
    // The most that can be lost without a failure: a message is sent three times, so the third
    // copy is the last one that can be acknowledged.
    faults.dropAcks = 2;
    mcu->setFaults(faults);
    startLink();
    send(QByteArray("again"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_COMPARE(mcu->received().size(), 3);
    QTest::qWait(300);
    QCOMPARE(mcu->received().size(), 3);
    QCOMPARE(failures->count(), 0);
    QCOMPARE(mcu->sent().size(), 1); // only the third was acknowledged
}

// The firmware sends a class-1 message again when our acknowledgement came
// late. The copy is acknowledged again but passed up only once; what merely
// looks like it (another packet number, service or payload, or the same
// frame long after, from a firmware that restarted its numbering) is new.
void TestTransportLayer::repeatedMessageIsDeliveredOnce_data()
{
    // The columns describe the second frame. The first one is fixed: packet 7, service 1, "twice".
    // Each row that expects two deliveries differs from it in a single respect.
    QTest::addColumn<quint8>("packetNumber");
    QTest::addColumn<quint8>("serviceId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("deliveries");

    QTest::newRow("the same frame") << quint8(7) << quint8(1) << QByteArray("twice") << 0 << 1;
    QTest::newRow("next packet number") << quint8(8) << quint8(1) << QByteArray("twice") << 0 << 2;
    QTest::newRow("other service") << quint8(7) << quint8(2) << QByteArray("twice") << 0 << 2;
    QTest::newRow("other payload") << quint8(7) << quint8(1) << QByteArray("other") << 0 << 2;
    // The margin of 200 ms puts the second frame clearly past the window within which an equal
    // frame counts as a repeat.
    QTest::newRow("the same frame, a while later") << quint8(7) << quint8(1) << QByteArray("twice")
                                                   << TransportLayer::RepeatWindowMs + 200 << 2;
}

void TestTransportLayer::repeatedMessageIsDeliveredOnce()
{
    QFETCH(quint8, packetNumber);
    QFETCH(quint8, serviceId);
    QFETCH(QByteArray, payload);
    QFETCH(int, afterMs);
    QFETCH(int, deliveries);

    LogCapture log;
    startLink();
    // Written raw, because the test has to choose the packet number itself. The simulator would
    // number its own messages in sequence.
    mcu->writeRaw(McuCodec::encode({ McuMessage::TransportAck, 7, 1, QByteArray("twice") }));
    QTRY_COMPARE(delivered->count(), 1);
    if (afterMs > 0)
        QTest::qWait(afterMs);
    mcu->writeRaw(McuCodec::encode({ McuMessage::TransportAck, packetNumber, serviceId, payload }));
    // Both are acknowledged, each with its own packet number.
    QTRY_COMPARE(receivedMatching([](const McuMessage& m) {
                     return m.messageClass == McuMessage::Ack;
                 }).size(),
                 2);
    // The newest frame answers the second message. A repeat must be acknowledged too, or the peer
    // would go on sending it.
    QCOMPARE(int(mcu->received().last().message.packetNumber), int(packetNumber));
    if (deliveries == 1) {
        // The acknowledgement goes out before the message would be passed up.
        QTRY_VERIFY(log.contains(QStringLiteral("acknowledged again, not passed up")));
        QCOMPARE(delivered->count(), 1);
    } else {
        QTRY_COMPARE(delivered->count(), 2);
        QCOMPARE(delivered->at(1).at(0).toByteArray(), payload);
        QCOMPARE(delivered->at(1).at(2).toInt(), int(serviceId));
        QVERIFY(!log.contains(QStringLiteral("not passed up")));
    }
}

// A request sent twice (the first answer was late) is answered twice; only
// the first answer is the request's, a late copy must not reach the service,
// which would take it as the answer to its next request.
void TestTransportLayer::lateCopyOfAnAnswerIsNotDelivered()
{
    // A firmware service that answers every request twice, as it does when
    // the request was transmitted twice.
    struct AnswersTwice : McuService
    {
        using McuService::McuService;
        void receive(const McuMessage& message) override
        {
            // The flag keeps it to two answers in all. If the request were retransmitted, a
            // further pair would be dropped as well and the count of "dropped" lines below would
            // be wrong.
            if (message.messageClass != McuMessage::ServiceAck || answered)
                return;
            answered = true;
            answer(message, QByteArray::fromHex("05000000"));
            answer(message, QByteArray::fromHex("05000000"));
        }
        bool answered = false;
    };
    new AnswersTwice(SERV_ID_CONFIGURATION, mcu.get());
    LogCapture log;
    startLink();
    send(QByteArray("RCSR"), SERV_ID_CONFIGURATION, MSG_CLASS_SERVICE_ACK);
    // The log line is awaited and not the delivery, since it comes with the second answer. The
    // first has been delivered by then.
    QTRY_COMPARE(log.count(QStringLiteral("dropped")), 1);
    QVERIFY(log.contains(QStringLiteral("second answer for packet")));
    QCOMPARE(delivered->count(), 1);
    QCOMPARE(delivered->first().at(0).toByteArray(), QByteArray::fromHex("05000000"));

    // An answer to a request that already left the buffer unanswered (the
    // buffer was cleared, the link failed) is still delivered.
    mcu->writeRaw(McuCodec::encode(
        { McuMessage::Ack, quint8(42), SERV_ID_CONFIGURATION, QByteArray("late") }));
    // The one request in this test had packet number 0, so number 42 matches neither a waiting
    // request nor one already answered. Dropping every answer without a request would lose this
    // one.
    QTRY_COMPARE(delivered->count(), 2);
    QCOMPARE(delivered->at(1).at(0).toByteArray(), QByteArray("late"));
    QCOMPARE(log.count(QStringLiteral("dropped")), 1);
    QCOMPARE(failures->count(), 0);
}

void TestTransportLayer::lateStartingPeer()
{
    // init() has already started a simulator, and the start delay has to be set before start().
    // The old one goes first, since both use the same device root.
    mcu.reset();
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    McuFaults faults;
    // Longer than the three time-outs of about 150 ms together, so the first message fails before
    // the peer is there.
    faults.startDelayMs = 600;
    mcu->setFaults(faults);
    QVERIFY(mcu->start());
    // Made before the event loop runs again, so the signal cannot be missed while the test waits
    // for the failure.
    QSignalSpy running(mcu.get(), &McuSimulator::running);
    startLink();
    send(QByteArray("early"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_COMPARE_WITH_TIMEOUT(failures->count(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(running.count(), 1, WaitMs);
    // Sent through the same layer object: a peer that appears after a failure must be reachable
    // without building the link again.
    send(QByteArray("late"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    QTRY_VERIFY(!mcu->sent().isEmpty());
    QTest::qWait(300);
    // Still the failure of "early" alone. Had "late" gone unanswered, the wait above would have
    // been long enough for a second one.
    QCOMPARE(failures->count(), 1);
    QVERIFY(!receivedMatching([](const McuMessage& m) { return m.payload == "late"; }).isEmpty());
}

void TestTransportLayer::missingTtyEndsInLinkFailure()
{
    mcu.reset(); // removes the tty link
    // The capture has to exist before startLink(), because the failed connection is logged while
    // the layer is being constructed.
    LogCapture log;
    startLink();
    QVERIFY(log.contains(QStringLiteral("Serial_port_c: Failed connection to:")));
    send(QByteArray("nowhere"), SERV_ID_PROCESS_DATA, MSG_CLASS_TRANSP_ACK);
    // A port that could not be opened looks to the services like a silent peer: sending is
    // accepted, and one failure follows.
    QTRY_COMPARE_WITH_TIMEOUT(failures->count(), 1, WaitMs);
}

ORVANE_TEST_MAIN(TestTransportLayer)
#include "tst_transportlayer.moc"
