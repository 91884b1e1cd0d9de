#include "baseunitserver.h"
#include "baseunitsession.h"
#include "rawglinkclient.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QtTest>

// Declared before the first QFETCH or addColumn of it: an optimised build
// instantiates the meta type there and refuses a later declaration.
Q_DECLARE_METATYPE(BaseUnitFrameReader::Result)

// The simulated base unit over real TCP on loopback, driven by a raw client
// that plays the remote unit: acknowledgements, heartbeats, INIT/INITACK
// scripting, messages sent on demand and the scripted faults.
class TestBaseUnitServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void refusesAddressesOutsideLoopback_data();
    void refusesAddressesOutsideLoopback();
    void acknowledgesEveryMessage_data();
    void acknowledgesEveryMessage();
    void acknowledgementsAreNotAcknowledged();
    void initIsAcknowledgedThenAnswered();
    void initAckSequence();
    void initAckNone();
    void ackFaults_data();
    void ackFaults();
    void lateAck();
    void heartbeatAnswers_data();
    void heartbeatAnswers();
    void sendsOnDemand_data();
    void sendsOnDemand();
    void corruptFramesOut_data();
    void corruptFramesOut();
    void splitAndJoinedFrames();
    void ownHeartbeats();
    void corruptFrameInClosesConnection();
    void corruptFrameInKeptWhenScripted();
    void closeAndAbort_data();
    void closeAndAbort();
    void refusingConnections();
    void clientDisconnect();

private:
    // Connects a client and waits until the server has its session.
    bool connectClient(RawGLinkClient* client);
    static QByteArray ackOf(const BaseUnitFrameReader::Frame& frame);

    BaseUnitServer* server = nullptr;
};

namespace {
const QHostAddress TestAddress(QStringLiteral("127.0.0.21"));
} // namespace

void TestBaseUnitServer::init()
{
    server = new BaseUnitServer;
    QVERIFY2(server->listen(TestAddress, BaseUnitServer::DefaultPort),
             qPrintable(server->errorString()));
}

void TestBaseUnitServer::cleanup()
{
    delete server;
    server = nullptr;
}

bool TestBaseUnitServer::connectClient(RawGLinkClient* client)
{
    const int before = server->sessions().size();
    return client->connectTo(TestAddress, BaseUnitServer::DefaultPort)
        && RawGLinkClient::waitFor(
               [&] { return server->sessions().size() > before && server->session()->isOpen(); });
}

QByteArray TestBaseUnitServer::ackOf(const BaseUnitFrameReader::Frame& frame)
{
    return QByteArray::number(frame.header.msgType) + ":" + QByteArray::number(frame.header.msgId)
        + ":" + QByteArray::number(frame.header.stream);
}

void TestBaseUnitServer::refusesAddressesOutsideLoopback_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("base unit's real address") << "192.168.32.1" << false;
    QTest::newRow("any address") << "0.0.0.0" << false;
    QTest::newRow("IPv6 loopback") << "::1" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
}

void TestBaseUnitServer::refusesAddressesOutsideLoopback()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    BaseUnitServer other;
    QCOMPARE(other.listen(QHostAddress(address), 0), accepted);
    QCOMPARE(other.isListening(), accepted);
    if (!accepted)
        QVERIFY(other.errorString().contains(QStringLiteral("refused")));
}

void TestBaseUnitServer::acknowledgesEveryMessage_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("stream");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("CMD, stream 0") << 3 << 0 << QByteArray("\x01\x02", 2);
    QTest::newRow("M_STOP") << 7 << 1 << QByteArray();
    QTest::newRow("SERVICE_FORWARD") << 5 << 1 << QByteArray("abc");
    QTest::newRow("FALLBACK_DEINIT") << 9 << 1 << QByteArray();
    QTest::newRow("id outside the table") << 12 << 1 << QByteArray("\x07", 1);
    QTest::newRow("heartbeat") << 0 << 1 << QByteArray(4, '\0');
}

void TestBaseUnitServer::acknowledgesEveryMessage()
{
    QFETCH(int, msgId);
    QFETCH(int, stream);
    QFETCH(QByteArray, body);
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy received(server, &BaseUnitServer::messageReceived);

    client.send(quint8(msgId), body);
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(frame.raw, BaseUnitCodec::ack(quint8(msgId), quint8(stream), frame.header.time));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).value<quint8>(), quint8(msgId));
    QCOMPARE(received.at(0).at(1).toByteArray(), body);
    const QVector<BaseUnitSession::Record> records = server->session()->records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).kind, BaseUnitSession::Record::Kind::Message);
    QCOMPARE(records.at(0).header.stream, quint8(stream));
    QVERIFY(records.at(0).atMs <= BaseUnitSession::clockMs());
    QCOMPARE(server->session()->bodies(quint8(msgId)), QList<QByteArray> { body });
}

void TestBaseUnitServer::acknowledgementsAreNotAcknowledged()
{
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy acks(server->session(), &BaseUnitSession::ackReceived);
    client.write(BaseUnitCodec::ack(BaseUnitCodec::InitAck, 1));
    client.send(BaseUnitCodec::MachineStop);
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:7:1")); // the first frame back answers M_STOP
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.at(0).at(0).value<quint8>(), quint8(BaseUnitCodec::InitAck));
    QCOMPARE(server->session()->ackCount(BaseUnitCodec::InitAck), 1);
}

void TestBaseUnitServer::initIsAcknowledgedThenAnswered()
{
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy inits(server, &BaseUnitServer::initReceived);
    BaseUnitInit sent;
    sent.remoteId = 0x1234;
    sent.baseId = 5;
    sent.digest = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    client.send(BaseUnitCodec::Init, BaseUnitCodec::encodeInit(sent));

    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:1:1"));
    QVERIFY(client.next(&frame));
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeMsg));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::InitAck));
    QCOMPARE(frame.header.stream, quint8(1));
    QCOMPARE(frame.body, BaseUnitCodec::encodeInitAck(0, QByteArray()));

    QCOMPARE(inits.size(), 1);
    const BaseUnitInit seen = inits.at(0).at(0).value<BaseUnitInit>();
    QCOMPARE(seen.remoteId, quint16(0x1234));
    QCOMPARE(seen.baseId, quint16(5));
    QCOMPARE(seen.digest, sent.digest);
    QVERIFY(server->session()->hasInit());
    QCOMPARE(server->session()->lastInit().remoteId, quint16(0x1234));
}

void TestBaseUnitServer::initAckSequence()
{
    BaseUnitScript::InitAckReply refused;
    refused.code = BaseUnitScript::AppChecksumError;
    refused.text = "checksum";
    BaseUnitScript::InitAckReply accepted;
    server->script()->setInitAckSequence({ refused, accepted });

    // The sequence runs over connections: the first INIT on one, the next on another.
    const QList<quint16> expected { 4, 0, 0 };
    for (const quint16 code : expected) {
        RawGLinkClient client;
        QVERIFY(connectClient(&client));
        client.send(BaseUnitCodec::Init, QByteArray(22, '\0'));
        BaseUnitFrameReader::Frame frame;
        QVERIFY(client.next(&frame)); // the INIT's acknowledgement
        QVERIFY(client.next(&frame));
        quint16 gotCode = 0xFFFF;
        QByteArray text;
        QVERIFY(BaseUnitCodec::decodeInitAck(frame.body, &gotCode, &text));
        QCOMPARE(gotCode, code);
        QCOMPARE(text, code == 4 ? QByteArray("checksum") : QByteArray());
    }
    QCOMPARE(server->script()->initCount(), 3);
}

void TestBaseUnitServer::initAckNone()
{
    server->script()->setNoInitAck();
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    client.send(BaseUnitCodec::Init, QByteArray(22, '\0'));
    client.send(BaseUnitCodec::Cmd, "x");
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:1:1"));
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:3:0")); // no INITACK between
    QVERIFY(server->session()->log().join('\n').contains(QStringLiteral("INIT left unanswered")));
}

void TestBaseUnitServer::ackFaults_data()
{
    QTest::addColumn<int>("withhold");
    QTest::addColumn<int>("form");
    // Acks for M_STOP, CMD, M_STOP and a last heartbeat, in that order.
    QTest::addColumn<QByteArrayList>("acks");
    const int correct = int(BaseUnitScript::AckForm::Correct);
    QTest::newRow("correct") << 0 << correct
                             << QByteArrayList { "1:7:1", "1:3:0", "1:7:1", "1:0:1" };
    QTest::newRow("first withheld") << 1 << correct << QByteArrayList { "1:3:0", "1:7:1", "1:0:1" };
    QTest::newRow("two withheld") << 2 << correct << QByteArrayList { "1:7:1", "1:0:1" };
    QTest::newRow("wrong msgId") << 0 << int(BaseUnitScript::AckForm::WrongMsgId)
                                 << QByteArrayList { "1:8:1", "1:4:0", "1:8:1", "1:1:1" };
    QTest::newRow("wrong stream") << 0 << int(BaseUnitScript::AckForm::WrongStream)
                                  << QByteArrayList { "1:7:0", "1:3:1", "1:7:0", "1:0:0" };
}

void TestBaseUnitServer::ackFaults()
{
    QFETCH(int, withhold);
    QFETCH(int, form);
    QFETCH(QByteArrayList, acks);
    server->script()->faults.withholdAcks = withhold;
    server->script()->faults.ackForm = BaseUnitScript::AckForm(form);
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    client.send(BaseUnitCodec::MachineStop);
    client.send(BaseUnitCodec::Cmd, "1");
    client.send(BaseUnitCodec::MachineStop);
    client.send(BaseUnitCodec::Heartbeat, QByteArray(4, '\0')); // never withheld: comes last
    QByteArrayList got;
    BaseUnitFrameReader::Frame frame;
    while (got.size() < acks.size() && client.next(&frame))
        got.append(ackOf(frame));
    QCOMPARE(got, acks);
}

void TestBaseUnitServer::lateAck()
{
    constexpr int DelayMs = 300;
    server->script()->faults.ackDelayMs = DelayMs;
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QElapsedTimer sent;
    sent.start();
    client.send(BaseUnitCodec::Cmd, "1");
    client.send(BaseUnitCodec::Heartbeat, QByteArray(4, '\0'));
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:0:1")); // heartbeats are answered at once
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:3:0"));
    QVERIFY(sent.elapsed() >= DelayMs - 10); // a timer never fires early
}

void TestBaseUnitServer::heartbeatAnswers_data()
{
    QTest::addColumn<bool>("ackHeartbeats");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArrayList>("acks"); // for HEARTBEAT, CMD; then M_STOP once speaking
    QTest::newRow("answered") << true << false << QByteArrayList { "1:0:1", "1:3:0", "1:7:1" };
    QTest::newRow("heartbeats unanswered") << false << false << QByteArrayList { "1:3:0", "1:7:1" };
    QTest::newRow("silent") << true << true << QByteArrayList { "1:7:1" };
}

void TestBaseUnitServer::heartbeatAnswers()
{
    QFETCH(bool, ackHeartbeats);
    QFETCH(bool, silent);
    QFETCH(QByteArrayList, acks);
    server->script()->faults.ackHeartbeats = ackHeartbeats;
    server->script()->faults.silent = silent;
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy received(server, &BaseUnitServer::messageReceived);
    client.send(BaseUnitCodec::Heartbeat, QByteArray(4, '\0'));
    client.send(BaseUnitCodec::Cmd, "1");
    QTRY_COMPARE(received.size(), 2);
    server->script()->faults = BaseUnitScript::Faults();
    client.send(BaseUnitCodec::MachineStop);
    QByteArrayList got;
    BaseUnitFrameReader::Frame frame;
    while (got.size() < acks.size() && client.next(&frame))
        got.append(ackOf(frame));
    QCOMPARE(got, acks);
}

void TestBaseUnitServer::sendsOnDemand_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("stream");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("CMD") << 3 << 0 << QByteArray("\x10\x20", 2);
    QTest::newRow("PERIODIC_DATA") << 4 << 1 << BaseUnitCodec::periodicEg(QByteArray(10, '\x05'));
    QTest::newRow("SERVICE_FORWARD") << 5 << 1 << QByteArray("fwd");
    QTest::newRow("BASE_STATUS") << 8 << 1 << QByteArray("\x01\x02\x03", 3);
    QTest::newRow("INITACK") << 2 << 1 << BaseUnitCodec::encodeInitAck(3, "not ready");
    QTest::newRow("HEARTBEAT") << 0 << 1 << QByteArray(4, '\0');
}

void TestBaseUnitServer::sendsOnDemand()
{
    QFETCH(int, msgId);
    QFETCH(int, stream);
    QFETCH(QByteArray, body);
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    BaseUnitSession* session = server->session();
    switch (msgId) {
    case BaseUnitCodec::Cmd:
        session->sendCmd(body);
        break;
    case BaseUnitCodec::PeriodicData:
        session->sendPeriodicData(body);
        break;
    case BaseUnitCodec::ServiceForward:
        session->sendServiceForward(body);
        break;
    case BaseUnitCodec::BaseStatus:
        session->sendBaseStatus(body);
        break;
    case BaseUnitCodec::InitAck:
        session->sendInitAck(3, "not ready");
        break;
    default:
        session->sendHeartbeat();
    }
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeMsg));
    QCOMPARE(frame.header.msgId, quint8(msgId));
    QCOMPARE(frame.header.stream, quint8(stream));
    QCOMPARE(frame.body, body);

    QSignalSpy acks(session, &BaseUnitSession::ackReceived);
    client.write(BaseUnitCodec::ack(frame.header.msgId, frame.header.stream));
    QTRY_COMPARE(acks.size(), 1);
    QCOMPARE(session->ackCount(quint8(msgId)), 1);
}

void TestBaseUnitServer::corruptFramesOut_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<BaseUnitFrameReader::Result>("error");
    QTest::newRow("frame CRC") << int(BaseUnitSession::WriteForm::BadFrameCrc)
                               << BaseUnitFrameReader::Result::FrameCrcError;
    QTest::newRow("header CRC") << int(BaseUnitSession::WriteForm::BadHeaderCrc)
                                << BaseUnitFrameReader::Result::HeaderCrcError;
}

void TestBaseUnitServer::corruptFramesOut()
{
    QFETCH(int, form);
    QFETCH(BaseUnitFrameReader::Result, error);
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    server->session()->send(BaseUnitCodec::Cmd, "abc", BaseUnitSession::WriteForm(form));
    BaseUnitFrameReader::Frame frame;
    BaseUnitFrameReader::Result result = BaseUnitFrameReader::Result::Frame;
    QVERIFY(!client.next(&frame, &result));
    QCOMPARE(result, error);
}

void TestBaseUnitServer::splitAndJoinedFrames()
{
    server->script()->faults.splitGapMs = 5;
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    BaseUnitSession* session = server->session();
    session->send(BaseUnitCodec::BaseStatus, "byte by byte",
                  BaseUnitSession::WriteForm::ByteByByte);
    session->sendSplit(session->frameFor(BaseUnitCodec::Cmd, "split"), { 3, 17, 20 });
    session->sendJoined({ session->frameFor(BaseUnitCodec::PeriodicData, "one"),
                          session->frameFor(BaseUnitCodec::PeriodicData, "two") });
    QByteArrayList bodies;
    BaseUnitFrameReader::Frame frame;
    while (bodies.size() < 4 && client.next(&frame))
        bodies.append(frame.body);
    QCOMPARE(bodies, (QByteArrayList { "byte by byte", "split", "one", "two" }));
}

void TestBaseUnitServer::ownHeartbeats()
{
    server->script()->faults.heartbeatIntervalMs = 50;
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(frame.header.msgId, quint8(BaseUnitCodec::Heartbeat));
    QCOMPARE(frame.header.msgType, quint8(BaseUnitCodec::TypeMsg));
    QCOMPARE(frame.body, QByteArray(4, '\0'));
}

void TestBaseUnitServer::corruptFrameInClosesConnection()
{
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy errors(server->session(), &BaseUnitSession::frameError);
    QSignalSpy disconnected(server, &BaseUnitServer::disconnected);
    client.write(BaseUnitCodec::withBadFrameCrc(BaseUnitCodec::message(BaseUnitCodec::Cmd, "1")));
    QVERIFY(client.waitClosed());
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("frame CRC error")));
    QCOMPARE(server->session()->records().last().kind,
             BaseUnitSession::Record::Kind::FrameCrcError);
    QVERIFY(!server->session()->isOpen());
}

void TestBaseUnitServer::corruptFrameInKeptWhenScripted()
{
    server->script()->faults.closeOnCrcError = false;
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy errors(server->session(), &BaseUnitSession::frameError);
    client.write(BaseUnitCodec::withBadHeaderCrc(BaseUnitCodec::message(BaseUnitCodec::Cmd, "1")));
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("header CRC error")));
    client.send(BaseUnitCodec::MachineStop);
    BaseUnitFrameReader::Frame frame;
    QVERIFY(client.next(&frame));
    QCOMPARE(ackOf(frame), QByteArray("1:7:1"));
}

void TestBaseUnitServer::closeAndAbort_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("close") << false;
    QTest::newRow("abort") << true;
}

void TestBaseUnitServer::closeAndAbort()
{
    QFETCH(bool, abort);
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy disconnected(server, &BaseUnitServer::disconnected);
    if (abort)
        server->session()->abort();
    else
        server->session()->close();
    QVERIFY(client.waitClosed());
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(server->openSessionCount(), 0);
}

void TestBaseUnitServer::refusingConnections()
{
    server->stopListening();
    QVERIFY(!server->isListening());
    RawGLinkClient refused;
    refused.socket.connectToHost(TestAddress, BaseUnitServer::DefaultPort);
    QVERIFY(RawGLinkClient::waitFor(
        [&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }));
    QCOMPARE(refused.socket.error(), QAbstractSocket::ConnectionRefusedError);

    QVERIFY(server->resumeListening());
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
}

void TestBaseUnitServer::clientDisconnect()
{
    RawGLinkClient client;
    QVERIFY(connectClient(&client));
    QSignalSpy disconnected(server->session(), &BaseUnitSession::disconnected);
    client.socket.disconnectFromHost();
    QTRY_COMPARE(disconnected.size(), 1);
    QVERIFY(!server->session()->isOpen());
    QVERIFY(server->log().join('\n').contains(QStringLiteral("disconnected")));
}

ORVANE_TEST_MAIN(TestBaseUnitServer)
#include "tst_baseunitserver.moc"
