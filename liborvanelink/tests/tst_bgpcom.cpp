/*
 * Drives the link controller, which runs in a thread of its own, against a simulated base unit
 * over TCP. A test prepares a ControllerRig, lets its server listen and starts the controller; the
 * controller connects and sends INIT, and the scripted INITACK decides whether the link comes up.
 * After that messages go both ways, and the checks read what the server's sessions recorded, the
 * link status and what the rig collected. Because of the threads, a check either retries until a
 * deadline or first sends a marker that is handled after the message in question.
 */
#include "bgpcomrig.h"
#include "md5checksum.h"
#include "metatypes.h"
#include "testmain.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

// Counted in the log to tell an ignored message from one handed on: the tests expect it once for
// an unknown id and not at all for a known one.
const QString UnknownIdLine = QStringLiteral("Unknown message id, ignored.");

// The keys table of an application, with the given rows after the two header
// lines.
QByteArray keysTable(const QByteArray& rows)
{
    // The rows are appended as they stand, so each has to bring its own line end.
    return QByteArrayLiteral("key;label;value\nKey;Label;Value\n") + rows;
}

// Transitions of g_link_status a controller may make: a new connection sends
// INIT (3), INITACK 0 brings the link up (1), and a connection ends (2) from
// either state before the next one begins.
bool isLinkStateSequence(const QList<int>& states, QString* why)
{
    // Pairs of a state and the one that may follow. {3, 1, 2, 3, 1} passes, while a repeated state
    // such as 3, 3 or a jump from 2 straight to 1 does not.
    static const QList<QPair<int, int>> allowed { { 3, 1 }, { 3, 2 }, { 1, 2 }, { 2, 3 } };
    // An empty list is refused as well, so a run that recorded nothing cannot pass. On failure the
    // reason goes to why; on success why is left untouched.
    if (states.isEmpty() || states.first() != 3) {
        *why = QStringLiteral("does not begin with 3");
        return false;
    }
    // Starts at 1 because each state is compared with the one before it; the index in the message
    // is that of the later state.
    for (int i = 1; i < states.size(); ++i) {
        if (!allowed.contains(qMakePair(states.at(i - 1), states.at(i)))) {
            *why = QStringLiteral("%1 -> %2 at %3").arg(states.at(i - 1)).arg(states.at(i)).arg(i);
            return false;
        }
    }
    return true;
}

QString statesText(const QList<int>& states)
{
    // Makes the list readable in a failure message, for example 3 1 2 3 1.
    QStringList parts;
    for (int state : states)
        parts.append(QString::number(state));
    return parts.join(QLatin1Char(' '));
}

// The whole image of the rig's status tags (18 bytes).
QByteArray statusImage(quint8 ecStatus = 1, quint8 egStatus = 1)
{
    // Offsets, needed for the shortened bodies further down: identity 0, temperature 2, the two
    // link states 4 and 5, name 6 to 9, stop flag 10, voltage 11 to 14, raw bytes 15 to 17.
    QByteArray image;
    image.append(char(0x12)).append(char(0x34)); // bu_identity, big-endian 0x1234
    image.append(char(0xFE)).append(char(0xFF)); // bu_temperature, little-endian -2
    image.append(char(ecStatus)).append(char(egStatus));
    // Length 4 takes in the terminating zero of the literal; without it the later fields would
    // move down by one byte.
    image.append("BU7", 4); // bu_name with its terminating zero
    image.append(char(0x02)); // bu_stop_active: bit 1
    float volts = 24.5f;
    quint32 bits = 0;
    // Copies the bit pattern of the float without breaking the aliasing rules. 24.5 is 0x41c40000,
    // so the image gets 00 00 c4 41.
    std::memcpy(&bits, &volts, sizeof bits);
    char voltage[4];
    qToLittleEndian(bits, voltage);
    image.append(voltage, 4); // bu_supply_voltage
    image.append("\xAA\xBB\xCC", 3); // bu_raw
    return image;
}

// The ways in which the server ends connections in the race test. Some break a link that is up,
// others break in while INIT is still being answered.
enum class Race {
    CloseRepeatedly,
    AbortRepeatedly,
    CloseBeforeAnswer,
    AnswerThenClose,
    StopListening
};

// Chooses which of the three name functions a data row calls, so that one table can serve them
// all.
enum class NameFunction { InternalEvent, GLinkEvent, RefId };

} // namespace

// Lets the enums travel as QVariants in the test data columns. It has to stand outside the unnamed
// namespace, because the macro specialises a template of Qt in the global one.
Q_DECLARE_METATYPE(Race)
Q_DECLARE_METATYPE(NameFunction)

// The G-link controller on its own, in a thread of its own, against the
// base-unit simulator over real TCP on a loopback address of each test's own.
class TestBGPCom : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void initCarriesIdsAndDigest_data();
    void initCarriesIdsAndDigest();
    void initAckZeroBringsTheLinkUp();
    void dataValidFollowsTheLinkStatusTags_data();
    void dataValidFollowsTheLinkStatusTags();
    void closedConnectionEndsTheLinkAndReconnects_data();
    void closedConnectionEndsTheLinkAndReconnects();
    void appHashFollowsTheLastInitAck_data();
    void appHashFollowsTheLastInitAck();
    void notReadyReconnectsAndRepeatsInit();

    void commandsWhileLinkedGoOneAtATime();
    void onlyTheNewestMessageWaitsForTheLink_data();
    void onlyTheNewestMessageWaitsForTheLink();
    void unacknowledgedCommandIsSentAgain_data();
    void unacknowledgedCommandIsSentAgain();
    void serviceForwardGoesOut();

    void receivedMessagesAreHandedOn_data();
    void receivedMessagesAreHandedOn();
    void unknownMessagesAreIgnored_data();
    void unknownMessagesAreIgnored();
    void baseStatusFillsTheStatusTags_data();
    void baseStatusFillsTheStatusTags();

    void transportRacesLeaveOneSession_data();
    void transportRacesLeaveOneSession();

    void nameFunctions_data();
    void nameFunctions();

private:
    // A loopback address of the test function's own, so that a controller of
    // an earlier function still winding down never reaches this one's server.
    QString nextAddress() { return QStringLiteral("127.23.0.%1").arg(++addressCount); }
    // Installs, listens and starts; the link is up when it returns true.
    bool startLinked(ControllerRig& rig);

    // The last octet of the addresses given out, the first being 127.23.0.1. It grows with each
    // call, so data rows of one function differ too, and it has to stay within the range of an
    // octet.
    int addressCount = 0;
};

void TestBGPCom::initTestCase()
{
    // Arguments that cross threads in queued signals need registered types, so this comes before a
    // controller is started.
    registerOrvaneMetaTypes();
}

bool TestBGPCom::startLinked(ControllerRig& rig)
{
    // The server listens before the controller starts, so the first attempt to connect is not
    // refused. The result is a bool because a QVERIFY in here could end just this helper; the
    // caller's QVERIFY ends the test.
    if (!rig.install() || !rig.listen(nextAddress()))
        return false;
    rig.start();
    // Handles events while it waits and gives false when the time is up.
    return QTest::qWaitFor([&rig] { return rig.linkStatus() == LINK_STATE_OPERATIONAL; },
                           ControllerRig::WaitMs);
}

// ---------------------------------------------------------------------------
// INIT, INITACK and the link state

void TestBGPCom::initCarriesIdsAndDigest_data()
{
    QTest::addColumn<int>("idGiven");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("remoteId");
    QTest::addColumn<int>("baseId");

    // An empty keys column stands for the rig's own keys table, whose base unit id is 12 by this
    // row.
    QTest::newRow("fixture application") << 0x0102 << QByteArray() << 0x0102 << 12;
    // 0x1A2B3 & 0xFFFF is 0xA2B3: the upper part of a wider id is lost before INIT is built.
    QTest::newRow("id wider than 16 bits") << 0x1A2B3 << QByteArray() << 0xA2B3 << 12;
    QTest::newRow("largest ids") << 0xFFFF << keysTable("BUID;Base unit id;65535\n") << 0xFFFF
                                 << 0xFFFF;
    QTest::newRow("id 0") << 0 << keysTable("BUID;Base unit id;7\n") << 0 << 7;
    // Without a BUID row INIT still goes out, with base id 0, and the log has to mention the
    // missing key.
    QTest::newRow("BUID missing") << 0x0102 << keysTable("RUKY;Remote unit key;305419896\n")
                                  << 0x0102 << 0;
}

void TestBGPCom::initCarriesIdsAndDigest()
{
    QFETCH(int, idGiven);
    QFETCH(QByteArray, keys);
    QFETCH(int, remoteId);
    QFETCH(int, baseId);

    ControllerRig rig;
    QVERIFY(rig.install(keys));
    QVERIFY2(rig.listen(nextAddress()), qPrintable(rig.server.errorString()));
    // Set up before the start, or an early INIT could be missed.
    QSignalSpy inits(&rig.server, &BaseUnitServer::initReceived);
    rig.start(quint16(idGiven & 0xFFFF)); // the facade hands on the low 16 bits of ru_identity
    QTRY_COMPARE_WITH_TIMEOUT(inits.size(), 1, ControllerRig::WaitMs);

    // The first argument of the first signal caught.
    const BaseUnitInit init = inits.first().first().value<BaseUnitInit>();
    QCOMPARE(int(init.majVersion), 0);
    QCOMPARE(int(init.minVersion), 0);
    QCOMPARE(int(init.remoteId), remoteId);
    QCOMPARE(int(init.baseId), baseId);
    // The expected digest is worked out here from the same application directory. The check for 16
    // bytes keeps two empty digests from passing as equal.
    QByteArray digest;
    Md5Checksum::getChecksum(digest, rig.appDir);
    QCOMPARE(digest.size(), 16);
    QCOMPARE(init.digest.toHex(), digest.toHex());
    // True for the row without BUID alone, since it is the one with a RUKY key and base id 0.
    if (baseId == 0 && keys.contains("RUKY"))
        QVERIFY(rig.log.contains(QStringLiteral("BUID")));
    // The scripted server accepts the INIT whatever ids it carries, so the link comes up in every
    // row.
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL), ControllerRig::WaitMs);
}

void TestBGPCom::initAckZeroBringsTheLinkUp()
{
    ControllerRig rig;
    QVERIFY(rig.install());
    QVERIFY(rig.listen(nextAddress()));
    QCOMPARE(rig.linkStatus(), -1); // nothing is written before the first event
    rig.start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL), ControllerRig::WaitMs);
    // The recorded lists are waited for, so that an entry still on its way to them is counted. 3
    // stands for INIT sent, 1 for the link up, and the data turns valid together with the second.
    QTRY_COMPARE(rig.linkStates, QList<int>({ 3, 1 }));
    QTRY_COMPARE(rig.validStates, QList<bool>({ false, true }));
    QVERIFY(rig.isDataValid());
    QVERIFY(rig.com->isAppHashOk());
    QCOMPARE(rig.server.sessions().size(), 1);
    QCOMPARE(rig.session()->messageCount(BaseUnitCodec::Init), 1);
    LINK_STATE inside = LINK_STATE_NOT_CONFIGURED;
    // The state is read inside the controller's thread. The call has to be finished when
    // inController() returns, since the local variable is compared right after it.
    rig.inController([&rig, &inside] { inside = rig.com->linkState(); });
    QCOMPARE(inside, LINK_STATE_OPERATIONAL);
    // Coming up normally gives no reason for a notice.
    QVERIFY(rig.notices.isEmpty());
}

void TestBGPCom::dataValidFollowsTheLinkStatusTags_data()
{
    QTest::addColumn<uint>("ec");
    QTest::addColumn<uint>("eg");
    QTest::addColumn<bool>("valid");

    QTest::newRow("both operational") << 1u << 1u << true;
    // 0, not configured, counts as good: an unused link must not make the data invalid.
    QTest::newRow("ec operational, eg not configured") << 1u << 0u << true;
    // The other tag is left at 0 or 1 in most of the error rows, so that the result hangs on a
    // single tag.
    QTest::newRow("ec link error") << 2u << 0u << false;
    QTest::newRow("eg link error") << 0u << 2u << false;
    QTest::newRow("ec data error") << 3u << 1u << false;
    QTest::newRow("eg passive") << 1u << 4u << false;
    QTest::newRow("both in error") << 2u << 3u << false;
    // A value that is no known state is still not below 2 and makes the data invalid.
    QTest::newRow("ec far out of range") << 300u << 1u << false;
}

// tagDataValid is true only while eclink_status, eglink_stat_out and the
// G-link's own state are all below 2.
void TestBGPCom::dataValidFollowsTheLinkStatusTags()
{
    QFETCH(uint, ec);
    QFETCH(uint, eg);
    QFETCH(bool, valid);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    QTRY_VERIFY(rig.isDataValid());

    rig.ecLinkStatus->setValue(QVariant(ec));
    rig.egLinkStatus->setValue(QVariant(eg));
    rig.inController([] {}); // the tags' updates reach the controller before this
    // Compared once, without retries: the empty call before it has already let the controller
    // handle both updates. A retry could hide a state that is right just for a moment.
    QCOMPARE(rig.isDataValid(), valid);

    // Both back to 0: the data becomes valid again without a new connection, so an error is not
    // remembered.
    rig.ecLinkStatus->setValue(QVariant(0u));
    rig.egLinkStatus->setValue(QVariant(0u));
    rig.inController([] {});
    QVERIFY(rig.isDataValid());
}

void TestBGPCom::closedConnectionEndsTheLinkAndReconnects_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("server closes") << false;
    QTest::newRow("server aborts") << true;
}

void TestBGPCom::closedConnectionEndsTheLinkAndReconnects()
{
    QFETCH(bool, abort);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    QVERIFY(rig.dropSessionAndRelink(abort));
    // The first 3, 1 is the original link, 2 the loss of it, and the second 3, 1 the new
    // connection with its own INIT.
    QTRY_COMPARE(rig.linkStates, QList<int>({ 3, 1, 2, 3, 1 }));
    QTRY_COMPARE(rig.validStates, QList<bool>({ false, true, false, true }));
    // The session asked here is the new one; a second INIT on it would mean that the controller
    // had introduced itself twice.
    QCOMPARE(rig.session()->messageCount(BaseUnitCodec::Init), 1);
    QCOMPARE(rig.server.openSessionCount(), 1);
}

void TestBGPCom::appHashFollowsTheLastInitAck_data()
{
    QTest::addColumn<int>("nextCode");
    QTest::addColumn<bool>("hashOk");

    QTest::newRow("4 again") << 4 << false;
    QTest::newRow("not paired") << 1 << true;
    QTest::newRow("protocol error") << 2 << true;
    QTest::newRow("general error") << 5 << true;
    QTest::newRow("accepted") << 0 << true;
}

// INITACK 4 marks the application as refused; any later INITACK clears that,
// and INITACK 0 on the same connection still brings the link up.
void TestBGPCom::appHashFollowsTheLastInitAck()
{
    QFETCH(int, nextCode);
    QFETCH(bool, hashOk);

    ControllerRig rig;
    QVERIFY(rig.install());
    // Set before the server listens, so that the very first INIT is answered with the refusal.
    rig.server.script()->setInitAck(BaseUnitScript::AppChecksumError);
    QVERIFY(rig.listen(nextAddress()));
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.com->isAppHashOk(), ControllerRig::WaitMs);
    // The refusal leaves the status at 3, the value it already had from sending INIT, and the
    // connection stays open.
    QCOMPARE(rig.linkStatus(), int(LINK_STATE_DATA_ERROR));

    BaseUnitSession* session = rig.session();
    // Sent by the test without a new INIT, on the connection that is already open.
    session->sendInitAck(quint16(nextCode));
    session->sendCmd(QByteArray("sync")); // handled after the INITACK
    // TCP keeps the order, so once this command has arrived the INITACK before it has been dealt
    // with and plain comparisons are enough.
    QTRY_COMPARE(rig.cmds.size(), 1);
    QCOMPARE(rig.com->isAppHashOk(), hashOk);
    // The checksum flag and the link state are separate: code 1 clears the refusal, yet the status
    // stays at 3 until a 0 comes.
    QCOMPARE(rig.linkStatus(), int(nextCode == 0 ? LINK_STATE_OPERATIONAL : LINK_STATE_DATA_ERROR));

    session->sendInitAck(0);
    QTRY_COMPARE(rig.linkStatus(), int(LINK_STATE_OPERATIONAL));
    QVERIFY(rig.com->isAppHashOk());
    // Still the first session, so none of these codes made the controller reconnect.
    QCOMPARE(rig.server.sessions().size(), 1);
}

// INITACK 3: the transport drops the connection, the controller makes a new
// one and introduces itself again.
void TestBGPCom::notReadyReconnectsAndRepeatsInit()
{
    ControllerRig rig;
    QVERIFY(rig.install());
    BaseUnitScript::InitAckReply notReady;
    notReady.code = BaseUnitScript::BuNotReady;
    // The first INIT is answered with not ready, the second with the default reply, which accepts.
    rig.server.script()->setInitAckSequence({ notReady, BaseUnitScript::InitAckReply() });
    QVERIFY(rig.listen(nextAddress()));
    rig.start();

    QTRY_VERIFY_WITH_TIMEOUT(rig.server.sessions().size() == 2
                                 && rig.linkStatus() == LINK_STATE_OPERATIONAL,
                             ControllerRig::WaitMs);
    const QList<BaseUnitSession*> sessions = rig.server.sessions();
    QVERIFY(!sessions.at(0)->isOpen());
    QCOMPARE(sessions.at(0)->messageCount(BaseUnitCodec::Init), 1);
    QCOMPARE(sessions.at(1)->messageCount(BaseUnitCodec::Init), 1);
    QCOMPARE(sessions.at(1)->lastInit().remoteId, ControllerRig::LocalId);
    // The first connection goes from 3 straight to 2 because it was never accepted; the second
    // gives 3, 1.
    QTRY_COMPARE(rig.linkStates, QList<int>({ 3, 2, 3, 1 }));
    QVERIFY(rig.com->isAppHashOk());
}

// ---------------------------------------------------------------------------
// The queue

// Commands given while the link is up arrive in order, each after the
// acknowledgement of the one before.
void TestBGPCom::commandsWhileLinkedGoOneAtATime()
{
    ControllerRig rig;
    QVERIFY(startLinked(rig));
    // The delay makes the commands pile up in the controller. One that did not wait for
    // acknowledgements would show two arrivals in a row in the session log. It is set after the
    // link is up, so the start is not slowed.
    rig.server.script()->faults.ackDelayMs = 150;
    // The explicit length is needed for the body that begins with a zero byte.
    const QList<QByteArray> commands { "c1", "c2", QByteArray("\x00\x03", 2), "c4", "c5" };
    for (const QByteArray& command : commands)
        rig.sendCmd(command);
    QTRY_COMPARE_WITH_TIMEOUT(rig.session()->bodies(BaseUnitCodec::Cmd), commands,
                              ControllerRig::WaitMs);

    QStringList steps;
    for (const QString& line : rig.session()->log()) {
        if (line.contains(QLatin1String("<- MSG CMD")))
            steps.append(QStringLiteral("in"));
        else if (line.contains(QLatin1String("-> ACK CMD")))
            steps.append(QStringLiteral("ack"));
    }
    // For five commands: four pairs of arrival and acknowledgement, then the fifth arrival, nine
    // steps in all.
    QStringList expected;
    for (int i = 0; i < commands.size() - 1; ++i)
        expected << QStringLiteral("in") << QStringLiteral("ack");
    expected << QStringLiteral("in");
    // The last acknowledgement is cut off before comparing, because it is delayed and may or may
    // not be in the log by now.
    QCOMPARE(steps.mid(0, expected.size()), expected);
    QCOMPARE(rig.server.sessions().size(), 1);
}

void TestBGPCom::onlyTheNewestMessageWaitsForTheLink_data()
{
    // Steps: "STOP" a machine stop, "SF:<body>" a service forward, anything
    // else a command with that body.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QList<int>>("arrive");
    QTest::addColumn<QByteArrayList>("bodies"); // of the CMD and SERVICE_FORWARD that arrive
    QTest::addColumn<int>("queued");

    const int cmd = BaseUnitCodec::Cmd;
    const int stop = BaseUnitCodec::MachineStop;
    const int forward = BaseUnitCodec::ServiceForward;
    // Each command pushes out the one before it, so c alone is left.
    QTest::newRow("three commands")
        << QByteArrayList { "a", "b", "c" } << QList<int> { cmd } << QByteArrayList { "c" } << 1;
    QTest::newRow("stop, then commands") << QByteArrayList { "STOP", "a", "b" }
                                         << QList<int> { stop, cmd } << QByteArrayList { "b" } << 2;
    QTest::newRow("command, stop, command")
        << QByteArrayList { "a", "STOP", "b" } << QList<int> { stop, cmd } << QByteArrayList { "b" }
        << 2;
    // The waiting stop is kept and the second one adds nothing; b then takes the place of a, which
    // leaves the stop and b.
    QTest::newRow("second stop is not queued again")
        << QByteArrayList { "STOP", "a", "STOP", "b" } << QList<int> { stop, cmd }
        << QByteArrayList { "b" } << 2;
    // A stop pushes out a waiting command as well, though it is not pushed out itself: b is gone
    // and the stop is the single entry.
    QTest::newRow("stop last") << QByteArrayList { "a", "b", "STOP" } << QList<int> { stop }
                               << QByteArrayList {} << 1;
    QTest::newRow("service forward evicts a command")
        << QByteArrayList { "a", "SF:f1" } << QList<int> { forward } << QByteArrayList { "f1" }
        << 1;
    // f1 gives way to the stop, and a joins behind it. Commands and service forwards share the one
    // place for the newest message.
    QTest::newRow("command evicts a service forward, stop stays")
        << QByteArrayList { "SF:f1", "STOP", "a" } << QList<int> { stop, cmd }
        << QByteArrayList { "a" } << 2;
}

// While there is no link only the newest message waits, machine stops
// besides; they go out as soon as the link comes up, in order, with no later
// message needed to push them.
void TestBGPCom::onlyTheNewestMessageWaitsForTheLink()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QList<int>, arrive);
    QFETCH(QByteArrayList, bodies);
    QFETCH(int, queued);

    ControllerRig rig;
    QVERIFY(rig.install());
    const QString address = nextAddress();
    // The address is fixed already, so the attempts made during the steps go to the place where
    // the server appears later.
    rig.setAddress(address); // nothing listens yet
    rig.start();
    for (const QByteArray& step : steps) {
        if (step == "STOP")
            rig.sendMachineStop();
        else if (step.startsWith("SF:"))
            rig.recvServiceForward(step.mid(3));
        else
            rig.sendCmd(step);
    }
    // Counted before a server exists, so this is the queue as the steps left it. The status of -1
    // shows that there was no connection in the meantime.
    QCOMPARE(rig.queuedMessageCount(), queued);
    QCOMPARE(rig.linkStatus(), -1);

    // The controller is not told about this; it has to get through with one of its own repeated
    // attempts.
    QVERIFY(rig.server.listen(QHostAddress(address), BGPCom::BaseUnitPort));
    QTRY_COMPARE_WITH_TIMEOUT(ControllerRig::messageIds(rig.session()), arrive,
                              ControllerRig::WaitMs);
    // Bodies are gathered for commands and service forwards; machine stops are covered by the
    // comparison of the ids.
    QByteArrayList arrived;
    for (const BaseUnitSession::Record& record : rig.session()->records()) {
        const quint8 id = record.header.msgId;
        if (record.kind == BaseUnitSession::Record::Kind::Message
            && (id == BaseUnitCodec::Cmd || id == BaseUnitCodec::ServiceForward))
            arrived.append(record.body);
    }
    QCOMPARE(arrived, bodies);
    // Arrival at the server is not yet the acknowledgement, so the count is given time to fall to
    // 0.
    QTRY_COMPARE(rig.queuedMessageCount(), 0);

    // A later command follows the queued ones and nothing else comes between.
    rig.sendCmd("after");
    // The full list of ids is compared again, so a queued message that went out twice would show
    // up here.
    QList<int> then = arrive;
    then.append(BaseUnitCodec::Cmd);
    QTRY_COMPARE(ControllerRig::messageIds(rig.session()), then);
    QCOMPARE(rig.server.sessions().size(), 1);
}

void TestBGPCom::unacknowledgedCommandIsSentAgain_data()
{
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("machineStop");
    QTest::newRow("command, server closes") << false << false;
    QTest::newRow("command, server aborts") << true << false;
    QTest::newRow("machine stop, server aborts") << true << true;
}

// A message whose acknowledgement never came goes out again on the next
// connection, once, ahead of later messages.
void TestBGPCom::unacknowledgedCommandIsSentAgain()
{
    QFETCH(bool, abort);
    QFETCH(bool, machineStop);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    const quint8 lostId = machineStop ? BaseUnitCodec::MachineStop : BaseUnitCodec::Cmd;
    // Holds back one acknowledgement, that of the next message. It is set after the link is up, so
    // the handshake is not touched.
    rig.server.script()->faults.withholdAcks = 1;
    if (machineStop)
        rig.sendMachineStop();
    else
        rig.sendCmd("lost");
    BaseUnitSession* first = rig.session();
    QTRY_COMPARE_WITH_TIMEOUT(first->messageCount(lostId), 1, ControllerRig::WaitMs);
    // Makes sure that the acknowledgement really was held back; otherwise a message sent again
    // would be a duplicate and not a repair.
    QVERIFY(first->log().join(QLatin1Char('\n')).contains(QLatin1String("withheld")));
    QVERIFY(rig.dropSessionAndRelink(abort));
    // The first session is closed by now, but its object stays with the server, and its records
    // are read again at the end.
    BaseUnitSession* second = rig.session();
    // The list has the one id: the message came again once, without a second copy.
    QTRY_COMPARE_WITH_TIMEOUT(ControllerRig::messageIds(second), QList<int>({ lostId }),
                              ControllerRig::WaitMs);
    if (!machineStop)
        QCOMPARE(second->bodies(BaseUnitCodec::Cmd), QList<QByteArray>({ "lost" }));

    // Sent after the repeat, it has to follow it; the ids are compared in their order of arrival.
    rig.sendCmd("next");
    QTRY_COMPARE(ControllerRig::messageIds(second), QList<int>({ lostId, BaseUnitCodec::Cmd }));
    QCOMPARE(second->bodies(BaseUnitCodec::Cmd).last(), QByteArray("next"));
    // The command sent later must not turn up on the old session: it has the lost command, or none
    // if a stop was lost.
    QCOMPARE(first->messageCount(BaseUnitCodec::Cmd), machineStop ? 0 : 1);
}

void TestBGPCom::serviceForwardGoesOut()
{
    ControllerRig rig;
    QVERIFY(startLinked(rig));
    // The zero byte in the payload would end a plain C string, hence the length. The whole payload
    // has to arrive unchanged.
    const QByteArray payload("\x05\x00\x01\x02", 4);
    rig.recvServiceForward(payload);
    rig.sendCmd("c");
    QTRY_COMPARE_WITH_TIMEOUT(ControllerRig::messageIds(rig.session()),
                              QList<int>({ BaseUnitCodec::ServiceForward, BaseUnitCodec::Cmd }),
                              ControllerRig::WaitMs);
    QCOMPARE(rig.session()->bodies(BaseUnitCodec::ServiceForward), QList<QByteArray>({ payload }));
}

// ---------------------------------------------------------------------------
// What the base unit sends

void TestBGPCom::receivedMessagesAreHandedOn_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("CMD") << int(BaseUnitCodec::Cmd) << QByteArray("\x10\x20\x00\x30", 4);
    // A message without a body is still handed on, as an empty entry, and not dropped.
    QTest::newRow("CMD, empty") << int(BaseUnitCodec::Cmd) << QByteArray("");
    // 300 bytes, more than a length of one byte could express.
    QTest::newRow("PERIODIC_DATA")
        << int(BaseUnitCodec::PeriodicData) << QByteArray(300, char(0x5A));
    QTest::newRow("SERVICE_FORWARD")
        << int(BaseUnitCodec::ServiceForward) << QByteArray("\x02\x01\xFF", 3);
}

void TestBGPCom::receivedMessagesAreHandedOn()
{
    QFETCH(int, msgId);
    QFETCH(QByteArray, body);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    rig.session()->send(quint8(msgId), body);
    // A second message of the same kind shows that handling goes on after the first, whatever its
    // body was.
    rig.session()->send(quint8(msgId), QByteArray("second"));

    const QList<QByteArray> expected { body, QByteArray("second") };
    // The rig keeps one list for each of the three kinds; this picks the one in which both
    // messages have to appear.
    const QList<QByteArray>* target = msgId == BaseUnitCodec::Cmd ? &rig.cmds
        : msgId == BaseUnitCodec::PeriodicData                    ? &rig.periodic
                                                                  : &rig.forwards;
    QTRY_COMPARE_WITH_TIMEOUT(*target, expected, ControllerRig::WaitMs);
    // A total of two means that nothing landed in one of the other lists as well.
    QCOMPARE(rig.cmds.size() + rig.periodic.size() + rig.forwards.size(), 2);
    QCOMPARE(rig.log.count(UnknownIdLine), 0);
}

void TestBGPCom::unknownMessagesAreIgnored_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<bool>("fromServer"); // else straight into dataFromGLink

    // The controller sends some of these ids itself, but it does not accept them from the base
    // unit.
    QTest::newRow("POWER_OFF") << int(BaseUnitCodec::PowerOff) << true;
    QTest::newRow("M_STOP") << int(BaseUnitCodec::MachineStop) << true;
    QTest::newRow("INIT") << int(BaseUnitCodec::Init) << true;
    // The transport drops these itself; the controller still ignores them.
    QTest::newRow("HEARTBEAT, directly") << int(BaseUnitCodec::Heartbeat) << false;
    QTest::newRow("FALLBACK_DEINIT, directly") << int(BaseUnitCodec::FallbackDeinit) << false;
    QTest::newRow("id 200, directly") << 200 << false;
}

void TestBGPCom::unknownMessagesAreIgnored()
{
    QFETCH(int, msgId);
    QFETCH(bool, fromServer);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    const QByteArray body(22, char(0x01));
    if (fromServer) {
        rig.session()->send(quint8(msgId), body);
    } else {
        // Queued, so that the slot runs in the controller's thread. The transport pointer is null
        // here, and the branch for unknown ids has to do without it.
        QMetaObject::invokeMethod(rig.com, "dataFromGLink", Qt::QueuedConnection, Q_ARG(quint16, 0),
                                  Q_ARG(quint8, quint8(msgId)), Q_ARG(QByteArray, body),
                                  Q_ARG(GLinkTransportBase*, nullptr));
    }
    // In the direct rows the slot call is already in the controller's queue when this command is
    // sent, so the order holds there too.
    rig.session()->sendCmd("sync"); // handled after the message above
    QTRY_COMPARE_WITH_TIMEOUT(rig.cmds, QList<QByteArray>({ "sync" }), ControllerRig::WaitMs);
    // Exactly one: the message was noticed once, and the marker did not count as unknown.
    QCOMPARE(rig.log.count(UnknownIdLine), 1);
    QVERIFY(rig.periodic.isEmpty());
    QVERIFY(rig.forwards.isEmpty());
    QVERIFY(rig.notices.isEmpty());

    // The link goes on as it was, on the same connection.
    rig.sendCmd("out");
    QTRY_COMPARE(rig.session()->bodies(BaseUnitCodec::Cmd), QList<QByteArray>({ "out" }));
    QCOMPARE(rig.linkStatus(), int(LINK_STATE_OPERATIONAL));
    QCOMPARE(rig.linkStates, QList<int>({ 3, 1 }));
    QCOMPARE(rig.server.sessions().size(), 1);
    QCOMPARE(rig.session()->messageCount(BaseUnitCodec::Init), 1);
}

void TestBGPCom::baseStatusFillsTheStatusTags_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("changed"); // the tags the body reaches
    QTest::addColumn<bool>("valid");

    const QStringList all {
        "bu_name",         "bu_identity", "bu_temperature", "eclink_status",
        "eglink_stat_out", "bu_raw",      "bu_stop_active", "bu_supply_voltage"
    };
    // Both link states are 1 by default, so rows that use this image leave the data valid.
    const QByteArray image = statusImage();
    QTest::newRow("whole image") << image << all << true;
    // Bytes beyond the last tag are ignored and do not spoil the tags before them.
    QTest::newRow("longer than the tags")
        << image + QByteArray("\x01\x02\x03\x04", 4) << all << true;
    // Eleven bytes reach up to the stop flag at offset 10; the voltage and the raw bytes do not
    // fit any more.
    QTest::newRow("ends after the stop flag")
        << image.left(11) << QStringList { "bu_name",       "bu_identity",     "bu_temperature",
                                           "eclink_status", "eglink_stat_out", "bu_stop_active" }
        << true;
    // The name ends at offset 9 and still fits in ten bytes, while the flag at offset 10 is cut
    // off.
    QTest::newRow("ends before the stop flag")
        << image.left(10)
        << QStringList { "bu_name", "bu_identity", "bu_temperature", "eclink_status",
                         "eglink_stat_out" }
        << true;
    // One byte of a tag of two is not used in part. The link states stay at 0, below 2, so the
    // data remains valid.
    QTest::newRow("ends inside the identity") << image.left(1) << QStringList() << true;
    QTest::newRow("empty") << QByteArray() << QStringList() << true;
    // A link state that arrives inside the image has the same effect as one set directly on the
    // tag: 2 makes the data invalid.
    QTest::newRow("C-link error in the image") << statusImage(2, 1) << all << false;
    QTest::newRow("G-link output error in the image") << statusImage(1, 3) << all << false;
}

// BASE_STATUS is cut into the BTRS tags, in store order; a tag that does not
// fit in the body keeps its value.
void TestBGPCom::baseStatusFillsTheStatusTags()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, changed);
    QFETCH(bool, valid);

    ControllerRig rig;
    QVERIFY(startLinked(rig));
    QTRY_VERIFY(rig.isDataValid());
    // The setting up has left no changes behind, so whatever is recorded from here on comes from
    // the BASE_STATUS message.
    QVERIFY(rig.changeOrder().isEmpty());

    rig.session()->sendBaseStatus(body);
    rig.session()->sendCmd("sync");
    // Once the marker is in, the status message has been dealt with, and a tag that should keep
    // its value can be checked without a fixed wait.
    QTRY_COMPARE_WITH_TIMEOUT(rig.cmds.size(), 1, ControllerRig::WaitMs);

    // Written in store order, which is not the order of their bytes.
    QStringList storeOrder;
    for (Tag* tag : rig.statusTags)
        if (changed.contains(tag->getTag()))
            storeOrder.append(tag->getTag());
    QCOMPARE(rig.changeOrder(), storeOrder);

    // Rebuilds the full image with the link states of this body. Sizes are tested first, because
    // at() must not go past the end; the stand-by value 1 is then not used, as the tags not
    // reached expect their old values.
    const QByteArray image = statusImage(quint8(body.size() > 4 ? body.at(4) : 1),
                                         quint8(body.size() > 5 ? body.at(5) : 1));
    auto value = [&rig](const char* name) { return rig.tags.get(QLatin1String(name))->getValue(); };
    // Gives the value from the image for a tag that the body reaches and the rig's starting value
    // for one that it does not.
    auto expect = [&changed](const char* name, const QVariant& fresh, const QVariant& old) {
        return changed.contains(QLatin1String(name)) ? fresh : old;
    };
    QCOMPARE(value("bu_identity").toUInt(), expect("bu_identity", 0x1234u, 0u).toUInt());
    QCOMPARE(value("bu_temperature").toInt(), expect("bu_temperature", -2, 0).toInt());
    QCOMPARE(value("eclink_status").toUInt(),
             expect("eclink_status", uint(quint8(image.at(4))), 0u).toUInt());
    QCOMPARE(value("eglink_stat_out").toUInt(),
             expect("eglink_stat_out", uint(quint8(image.at(5))), 0u).toUInt());
    QCOMPARE(value("bu_name").toString(), expect("bu_name", "BU7", "none").toString());
    QCOMPARE(value("bu_stop_active").toBool(), expect("bu_stop_active", true, false).toBool());
    QCOMPARE(value("bu_supply_voltage").toFloat(),
             expect("bu_supply_voltage", 24.5f, 0.0f).toFloat());
    QCOMPARE(value("bu_raw").toByteArray(),
             expect("bu_raw", QByteArray("\xAA\xBB\xCC"), QByteArray("old")).toByteArray());
    // This tag does not belong to the status image and has to keep its text in every row.
    QCOMPARE(rig.noLinkText->getValue().toString(), QStringLiteral("untouched"));
    QCOMPARE(rig.isDataValid(), valid);
}

// ---------------------------------------------------------------------------
// Transport races

void TestBGPCom::transportRacesLeaveOneSession_data()
{
    QTest::addColumn<Race>("race");
    QTest::newRow("server closes repeatedly") << Race::CloseRepeatedly;
    QTest::newRow("server aborts repeatedly") << Race::AbortRepeatedly;
    QTest::newRow("server closes before its delayed answer") << Race::CloseBeforeAnswer;
    QTest::newRow("server answers and closes at once") << Race::AnswerThenClose;
    QTest::newRow("server stops and resumes listening") << Race::StopListening;
}

// However the connections end, the controller keeps at most one connection
// to the base unit at a time and ends with exactly one, linked.
void TestBGPCom::transportRacesLeaveOneSession()
{
    QFETCH(Race, race);
    // Each round ends one connection, so a run makes Rounds + 1 sessions, here five, the last of
    // which is left alone.
    constexpr int Rounds = 4;

    ControllerRig rig;
    QVERIFY(rig.install());
    BaseUnitScript* script = rig.server.script();
    if (race == Race::CloseBeforeAnswer) {
        BaseUnitScript::InitAckReply late;
        // Long enough for the test to close the connection after INIT and before this reply is
        // due. The reply added after the loop has no such delay and lets the final session come
        // up.
        late.delayMs = 400;
        QList<BaseUnitScript::InitAckReply> replies;
        for (int i = 0; i < Rounds; ++i)
            replies.append(late);
        replies.append(BaseUnitScript::InitAckReply());
        script->setInitAckSequence(replies);
    } else if (race == Race::AnswerThenClose) {
        // Switches off the automatic reply, so that the test can send the INITACK and close the
        // connection directly after it.
        script->setNoInitAck();
    }
    // Open sessions a moment after each new one, so that the end of the one
    // before has been seen.
    int mostOpen = 0;
    QObject::connect(&rig.server, &BaseUnitServer::sessionStarted, &rig.context, [&] {
        // Keeps the highest count seen over the whole run; a second connection open beside the new
        // one would make it 2.
        QTimer::singleShot(200, &rig.context,
                           [&] { mostOpen = qMax(mostOpen, rig.server.openSessionCount()); });
    });
    QVERIFY(rig.listen(nextAddress()));
    rig.start();

    // Asks for the exact number of sessions: one connection too many makes this false for good,
    // and the wait runs into its time limit.
    auto newestHasInit = [&rig](int sessions) {
        return rig.server.sessions().size() == sessions && rig.session()->hasInit();
    };
    for (int round = 1; round <= Rounds; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(newestHasInit(round), ControllerRig::WaitMs);
        BaseUnitSession* session = rig.session();
        switch (race) {
        case Race::CloseRepeatedly:
        case Race::AbortRepeatedly:
            // Waits for the link to be up, so that these two races break a working link and not a
            // handshake.
            QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL),
                                      ControllerRig::WaitMs);
            if (race == Race::AbortRepeatedly)
                session->abort();
            else
                session->close();
            break;
        case Race::CloseBeforeAnswer:
            // INIT is in and its answer still pending, so the controller loses a connection that
            // was never accepted.
            session->close();
            break;
        case Race::AnswerThenClose:
            // Answer and end of connection follow each other at once. Whether the link shows as up
            // in between is left open, so the states are later checked against the rules and not
            // against a fixed list.
            session->sendInitAck(0);
            session->close();
            break;
        case Race::StopListening:
            QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL),
                                      ControllerRig::WaitMs);
            // Closed to newcomers first and aborted second, so the controller's next attempts are
            // refused.
            rig.server.stopListening();
            session->abort();
            QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_LINK_ERROR),
                                      ControllerRig::WaitMs);
            QTest::qWait(1500); // a refused attempt or two
            // The refused attempts must not count as sessions; the next round's session starts
            // after listening is resumed.
            QCOMPARE(rig.server.sessions().size(), round);
            QVERIFY(rig.server.resumeListening());
            break;
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(newestHasInit(Rounds + 1), ControllerRig::WaitMs);
    // The automatic reply is still off in this race, so the last INIT has to be answered by hand,
    // this time without closing.
    if (race == Race::AnswerThenClose)
        rig.session()->sendInitAck(0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL), ControllerRig::WaitMs);
    QTRY_COMPARE(rig.server.openSessionCount(), 1);

    // Settled: nothing else connects, and the one session carries the link.
    QTest::qWait(2000);
    // Two quiet seconds without a further session rule out a leftover retry that would have opened
    // a spare connection.
    QCOMPARE(rig.server.sessions().size(), Rounds + 1);
    QCOMPARE(rig.server.openSessionCount(), 1);
    QVERIFY(rig.session()->isOpen());
    QCOMPARE(rig.linkStatus(), int(LINK_STATE_OPERATIONAL));
    QVERIFY2(mostOpen <= 1, qPrintable(QStringLiteral("%1 sessions open at once").arg(mostOpen)));
    // Covers the ended sessions too: no connection saw INIT twice or went without it.
    for (const BaseUnitSession* session : rig.server.sessions())
        QCOMPARE(session->messageCount(BaseUnitCodec::Init), 1);
    QString why;
    // Checks the whole history by its transitions, since the number of times the link came up
    // differs between the races.
    QVERIFY2(isLinkStateSequence(rig.linkStates, &why),
             qPrintable(statesText(rig.linkStates) + QStringLiteral(": ") + why));
    QCOMPARE(rig.linkStates.last(), int(LINK_STATE_OPERATIONAL));

    // And it still works.
    rig.sendCmd("after");
    QTRY_COMPARE(rig.session()->bodies(BaseUnitCodec::Cmd), QList<QByteArray>({ "after" }));
}

// ---------------------------------------------------------------------------
// Names for the log

void TestBGPCom::nameFunctions_data()
{
    QTest::addColumn<NameFunction>("function");
    // 64 bits with a sign hold both -1 and 0xFFFFFFFF, which the rows need.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("name");

    const QStringList events { "G_LINK_UP",   "G_LINK_DOWN",   "RU_ARMED",      "RU_DISARMED",
                               "FALLBACK_UP", "FALLBACK_DOWN", "FALLBACK_RETRY" };
    // The position in the list is the enum value, so the order of the names is part of the check:
    // G_LINK_UP is 0, FALLBACK_RETRY is 6.
    for (int i = 0; i < events.size(); ++i)
        QTest::newRow(qPrintable(events.at(i)))
            << NameFunction::InternalEvent << qint64(i) << events.at(i);
    // The first value past the seven names.
    QTest::newRow("InternalEvent 7") << NameFunction::InternalEvent << qint64(7)
                                     << QStringLiteral("Undefined BGPCom::InternalEvent");

    const QStringList glinkEvents { "NEW_CONNECTION", "LINK_UP", "CLOSED" };
    for (int i = 0; i < glinkEvents.size(); ++i)
        QTest::newRow(qPrintable(glinkEvents.at(i)))
            << NameFunction::GLinkEvent << qint64(i) << glinkEvents.at(i);
    QTest::newRow("GLINK_EVENT_T 3") << NameFunction::GLinkEvent << qint64(3)
                                     << QStringLiteral("Undefined BGPCom::GLINK_EVENT_T");
    // This function takes a plain int, so a value below the range has to be caught as well as one
    // above it.
    QTest::newRow("GLINK_EVENT_T -1") << NameFunction::GLinkEvent << qint64(-1)
                                      << QStringLiteral("Undefined BGPCom::GLINK_EVENT_T");

    // The special references are the top three 32-bit values; the rows go down from 0xFFFFFFFF.
    QTest::newRow("REF_NR_TCP_INIT")
        << NameFunction::RefId << qint64(0xFFFFFFFF) << QStringLiteral("REF_NR_TCP_INIT");
    QTest::newRow("REF_NR_FB_INIT")
        << NameFunction::RefId << qint64(0xFFFFFFFE) << QStringLiteral("REF_NR_FB_INIT");
    QTest::newRow("REF_NR_FB_DEINIT")
        << NameFunction::RefId << qint64(0xFFFFFFFD) << QStringLiteral("REF_NR_FB_DEINIT");
    QTest::newRow("ref 0") << NameFunction::RefId << qint64(0) << QStringLiteral("0");
    QTest::newRow("ref 42") << NameFunction::RefId << qint64(42) << QStringLiteral("42");
    // 0xFFFFFFFC is one below the last special value and comes out as a plain number, 4294967292.
    // Read as signed it would be -4.
    QTest::newRow("ref below the special ones")
        << NameFunction::RefId << qint64(0xFFFFFFFC) << QStringLiteral("4294967292");
}

void TestBGPCom::nameFunctions()
{
    QFETCH(NameFunction, function);
    QFETCH(qint64, value);
    QFETCH(QString, name);

    switch (function) {
    case NameFunction::InternalEvent:
        // An undefined event is also logged as critical. ignoreMessage() expects that line, and
        // the test fails if it does not come, so this is a check of its own. It has to be set up
        // before the call.
        if (name.startsWith(QLatin1String("Undefined")))
            QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression(
                    QStringLiteral("Undefined BGPCom::InternalEvent.*%1").arg(value)));
        QCOMPARE(InternalEventToString(BGPCom::InternalEvent(value)), name);
        break;
    case NameFunction::GLinkEvent:
        QCOMPARE(GLINK_EVENT_T_ToString(int(value)), name);
        break;
    case NameFunction::RefId:
        // The cast brings the value back to 32 bits without loss, as the rows of this function
        // stay within that range.
        QCOMPARE(refIdToStr(quint32(value)), name);
        break;
    }
}

ORVANE_TEST_MAIN(TestBGPCom)
#include "tst_bgpcom.moc"
