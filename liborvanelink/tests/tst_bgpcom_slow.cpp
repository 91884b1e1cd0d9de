#include "bgpcomrig.h"
#include "glinktransporttcp.h"
#include "metatypes.h"
#include "system/repeatedwarning.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Past the INIT answer time of 10000 ms, with room for a reconnection.
constexpr int BeyondAnswerTimeMs = BGPCom::InitAnswerMs + ControllerRig::WaitMs;

qint64 initReceivedAtMs(const BaseUnitSession* session)
{
    for (const BaseUnitSession::Record& record : session->records())
        if (record.kind == BaseUnitSession::Record::Kind::Message
            && record.header.msgId == BaseUnitCodec::Init)
            return record.atMs;
    return -1;
}

} // namespace

// The INIT answer timer (10000 ms): real time, so these carry the label slow.
class TestBGPComSlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unansweredInitEndsTheConnection_data();
    void unansweredInitEndsTheConnection();
    void acceptedInitStopsTheTimer();
    void droppedConnectionsAreRetriedOnceASecond_data();
    void droppedConnectionsAreRetriedOnceASecond();
    void repeatedRefusalsAreSummarised();

private:
    QString nextAddress() { return QStringLiteral("127.25.0.%1").arg(++addressCount); }
    int addressCount = 0;
};

void TestBGPComSlow::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestBGPComSlow::unansweredInitEndsTheConnection_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("code");
    QTest::newRow("no INITACK") << false << 0;
    QTest::newRow("refused, not paired") << true << 1;
    QTest::newRow("refused, application checksum") << true << 4;
}

// Without INITACK 0 within 10000 ms the controller ends the connection
// (LINK_ERROR) and introduces itself again on a new one.
void TestBGPComSlow::unansweredInitEndsTheConnection()
{
    QFETCH(bool, answer);
    QFETCH(int, code);

    ControllerRig rig;
    QVERIFY(rig.install());
    BaseUnitScript::InitAckReply first;
    first.answer = answer;
    first.code = quint16(code);
    rig.server.script()->setInitAckSequence({ first, BaseUnitScript::InitAckReply() });
    QVERIFY(rig.listen(nextAddress()));
    rig.start();

    QTRY_VERIFY_WITH_TIMEOUT(rig.server.sessions().size() == 2
                                 && rig.linkStatus() == LINK_STATE_OPERATIONAL,
                             BeyondAnswerTimeMs);
    const QList<BaseUnitSession*> sessions = rig.server.sessions();
    QVERIFY(!sessions.at(0)->isOpen());
    QVERIFY(!sessions.at(0)->log().join(QLatin1Char('\n')).contains(QLatin1String("closing")));
    QCOMPARE(sessions.at(1)->messageCount(BaseUnitCodec::Init), 1);
    // The second INIT follows the first no sooner than the answer time
    // allows (less the moment between starting the timer and sending INIT).
    const qint64 apartMs = initReceivedAtMs(sessions.at(1)) - initReceivedAtMs(sessions.at(0));
    QVERIFY2(apartMs >= BGPCom::InitAnswerMs - 1000, qPrintable(QString::number(apartMs)));
    QTRY_COMPARE(rig.linkStates, QList<int>({ 3, 2, 3, 1 }));
    QTRY_COMPARE(rig.validStates, QList<bool>({ false, true }));
    QVERIFY(rig.com->isAppHashOk());
}

void TestBGPComSlow::acceptedInitStopsTheTimer()
{
    ControllerRig rig;
    QVERIFY(rig.install());
    QVERIFY(rig.listen(nextAddress()));
    rig.start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkStatus(), int(LINK_STATE_OPERATIONAL), ControllerRig::WaitMs);
    QTest::qWait(BGPCom::InitAnswerMs + 2000);
    QCOMPARE(rig.server.sessions().size(), 1);
    QVERIFY(rig.session()->isOpen());
    QCOMPARE(rig.linkStates, QList<int>({ 3, 1 }));
}

void TestBGPComSlow::droppedConnectionsAreRetriedOnceASecond_data()
{
    QTest::addColumn<bool>("garbage");
    QTest::newRow("garbage after accepting") << true;
    QTest::newRow("INITACK 3 every time") << false;
}

// A base unit that accepts every connection and then ends it gets the next
// attempt no sooner than 1000 ms after the end.
void TestBGPComSlow::droppedConnectionsAreRetriedOnceASecond()
{
    QFETCH(bool, garbage);
    constexpr int Connections = 4;

    ControllerRig rig;
    QVERIFY(rig.install());
    if (garbage) {
        rig.server.script()->setNoInitAck();
        // Each session answers the INIT with bytes that are no frame.
        connect(&rig.server, &BaseUnitServer::sessionStarted, &rig.context,
                [](BaseUnitSession* session) {
                    connect(session, &BaseUnitSession::messageReceived, session,
                            [session] { session->sendRaw(QByteArray(16, char(0xA5))); });
                });
    } else {
        rig.server.script()->setInitAck(BaseUnitScript::BuNotReady, "not ready");
    }
    // Taken when the base unit sees each connection; every connection ends
    // only after that, as the base unit answers.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> startedAtMs;
    connect(&rig.server, &BaseUnitServer::sessionStarted, &rig.context,
            [&] { startedAtMs.append(clock.elapsed()); });
    QVERIFY(rig.listen(nextAddress()));
    rig.start();

    QTRY_VERIFY_WITH_TIMEOUT(startedAtMs.size() >= Connections,
                             Connections * ControllerRig::WaitMs);
    for (int i = 1; i < startedAtMs.size(); ++i) {
        const qint64 apartMs = startedAtMs.at(i) - startedAtMs.at(i - 1);
        QVERIFY2(apartMs >= GLinkTransportTcp::ConnectRetryMs,
                 qPrintable(QStringLiteral("connection %1 came %2 ms after the one before")
                                .arg(i + 1)
                                .arg(apartMs)));
    }
    QVERIFY(rig.linkStates.contains(int(LINK_STATE_LINK_ERROR)));
    QVERIFY(!rig.linkStates.contains(int(LINK_STATE_OPERATIONAL)));
}

// A base unit refusing every INIT with a code that asks for a new
// connection: the remote's warnings about it are written once, then counted,
// and summed up after 10 s. (A code of its own: the counts are the process's.)
void TestBGPComSlow::repeatedRefusalsAreSummarised()
{
    constexpr quint16 UnknownCode = 9;
    const QString transportWarning = QStringLiteral("InitAck error 9 \"busy\"");
    const QString controllerWarning
        = QStringLiteral("BGPCom: INIT refused by the base unit, code 9");
    const QRegularExpression summary(QStringLiteral(" \\((\\d+) times in the last (\\d+) s\\)$"));

    ControllerRig rig;
    QVERIFY(rig.install());
    rig.server.script()->setInitAck(UnknownCode, "busy");
    QVERIFY(rig.listen(nextAddress()));
    rig.start();

    QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains(controllerWarning + QStringLiteral(" (")),
                             RepeatedWarning::SummaryPeriodMs + 2 * ControllerRig::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains(transportWarning + QStringLiteral(" (")),
                             ControllerRig::WaitMs);
    const int refusals = rig.server.script()->initCount();
    for (const QString& warning : { transportWarning, controllerWarning }) {
        const QStringList lines = rig.log.messages(QtWarningMsg).filter(warning);
        QCOMPARE(lines.size(), 2); // the first one, then one summary of the repeats
        QCOMPARE(lines.at(0), warning);
        const QRegularExpressionMatch match = summary.match(lines.at(1));
        QVERIFY2(match.hasMatch() && lines.at(1).startsWith(warning), qPrintable(lines.at(1)));
        const int repeats = match.captured(1).toInt();
        QVERIFY2(repeats >= 2 && repeats < refusals,
                 qPrintable(QStringLiteral("%1 of %2 refusals").arg(repeats).arg(refusals)));
        QVERIFY(match.captured(2).toInt() >= RepeatedWarning::SummaryPeriodMs / 1000);
    }
}

ORVANE_TEST_MAIN(TestBGPComSlow)
#include "tst_bgpcom_slow.moc"
