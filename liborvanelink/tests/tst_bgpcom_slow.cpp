#include "bgpcomrig.h"
#include "metatypes.h"
#include "testmain.h"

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

ORVANE_TEST_MAIN(TestBGPComSlow)
#include "tst_bgpcom_slow.moc"
