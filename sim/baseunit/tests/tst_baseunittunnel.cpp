#include "baseunitsession.h"
#include "baseunittunnel.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QtTest>

// The base unit's tunnel end in-process: whole frames in by frameFromTunnel,
// whole frames out by frameToTunnel, sessions that a FALLBACK_DEINIT ends.
class TestBaseUnitTunnel : public QObject
{
    Q_OBJECT
private slots:
    void initAnsweredInWholeFrames();
    void frameInPieces();
    void fallbackDeinitEndsTheSession();
    void lateAckOfDeinitStillGoesOut();
    void noHeartbeatsOverTheTunnel();
    void corruptFrameEndsTheSession();
    void sharedScriptRunsOnFromTcp();
};

namespace {
QByteArray initFrame(quint16 remoteId)
{
    BaseUnitInit init;
    init.remoteId = remoteId;
    init.baseId = 7;
    return BaseUnitCodec::message(BaseUnitCodec::Init, BaseUnitCodec::encodeInit(init));
}
} // namespace

void TestBaseUnitTunnel::initAnsweredInWholeFrames()
{
    BaseUnitTunnel tunnel;
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    QSignalSpy connected(&tunnel, &BaseUnitTunnel::connected);
    QSignalSpy inits(&tunnel, &BaseUnitTunnel::initReceived);
    tunnel.script()->setInitAck(1, "not paired");
    tunnel.frameFromTunnel(initFrame(0x0102));

    QCOMPARE(connected.size(), 1);
    QCOMPARE(inits.size(), 1);
    QCOMPARE(inits.at(0).at(0).value<BaseUnitInit>().remoteId, quint16(0x0102));
    QCOMPARE(out.size(), 2);
    const QByteArray ack = out.at(0).at(0).toByteArray();
    BaseUnitHeader header;
    QVERIFY(BaseUnitCodec::decodeHeader(ack, &header));
    QCOMPARE(ack, BaseUnitCodec::ack(BaseUnitCodec::Init, 1, header.time));
    const QByteArray initAck = out.at(1).at(0).toByteArray();
    QVERIFY(BaseUnitCodec::frameCrcOk(initAck));
    QVERIFY(BaseUnitCodec::decodeHeader(initAck, &header));
    QCOMPARE(header.msgId, quint8(BaseUnitCodec::InitAck));
    quint16 code = 0;
    QByteArray text;
    QVERIFY(BaseUnitCodec::decodeInitAck(initAck.mid(17, header.size), &code, &text));
    QCOMPARE(code, quint16(1));
    QCOMPARE(text, QByteArray("not paired"));
}

void TestBaseUnitTunnel::frameInPieces()
{
    BaseUnitTunnel tunnel;
    QSignalSpy received(&tunnel, &BaseUnitTunnel::messageReceived);
    const QByteArray frame = BaseUnitCodec::message(BaseUnitCodec::Cmd, QByteArray(300, 'c'));
    tunnel.frameFromTunnel(frame.left(250));
    QCOMPARE(received.size(), 0);
    tunnel.frameFromTunnel(frame.mid(250));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(1).toByteArray(), QByteArray(300, 'c'));
}

void TestBaseUnitTunnel::fallbackDeinitEndsTheSession()
{
    BaseUnitTunnel tunnel;
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    QSignalSpy disconnected(&tunnel, &BaseUnitTunnel::disconnected);
    tunnel.frameFromTunnel(initFrame(1));
    BaseUnitSession* first = tunnel.session();
    out.clear();

    tunnel.frameFromTunnel(BaseUnitCodec::message(BaseUnitCodec::FallbackDeinit, QByteArray()));
    QCOMPARE(out.size(), 1);
    BaseUnitHeader header;
    QVERIFY(BaseUnitCodec::decodeHeader(out.at(0).at(0).toByteArray(), &header));
    QCOMPARE(header.msgType, quint8(BaseUnitCodec::TypeAck));
    QCOMPARE(header.msgId, quint8(BaseUnitCodec::FallbackDeinit));
    QCOMPARE(disconnected.size(), 1);
    QVERIFY(!first->isOpen());
    QCOMPARE(first->messageCount(BaseUnitCodec::FallbackDeinit), 1);

    tunnel.frameFromTunnel(initFrame(1));
    QCOMPARE(tunnel.sessions().size(), 2);
    QVERIFY(tunnel.session() != first);
    QVERIFY(tunnel.session()->isOpen());
    QVERIFY(tunnel.session()->hasInit());
}

void TestBaseUnitTunnel::lateAckOfDeinitStillGoesOut()
{
    BaseUnitTunnel tunnel;
    tunnel.script()->faults.ackDelayMs = 50;
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    tunnel.frameFromTunnel(BaseUnitCodec::message(BaseUnitCodec::FallbackDeinit, QByteArray()));
    QVERIFY(!tunnel.session()->isOpen());
    QTRY_COMPARE(out.size(), 1);
    BaseUnitHeader header;
    QVERIFY(BaseUnitCodec::decodeHeader(out.at(0).at(0).toByteArray(), &header));
    QCOMPARE(header.msgId, quint8(BaseUnitCodec::FallbackDeinit));
}

void TestBaseUnitTunnel::noHeartbeatsOverTheTunnel()
{
    BaseUnitTunnel tunnel;
    tunnel.script()->faults.heartbeatIntervalMs = 20;
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    tunnel.frameFromTunnel(BaseUnitCodec::message(BaseUnitCodec::Heartbeat, QByteArray(4, '\0')));
    QCOMPARE(out.size(), 1); // the heartbeat is still answered
    QVERIFY(tunnel.log().join('\n').contains(QStringLiteral("none is expected")));
    QTest::qWait(200);
    QCOMPARE(out.size(), 1); // and the tunnel end sends none of its own
}

void TestBaseUnitTunnel::corruptFrameEndsTheSession()
{
    BaseUnitTunnel tunnel;
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    QSignalSpy errors(tunnel.session(), &BaseUnitSession::frameError);
    tunnel.frameFromTunnel(
        BaseUnitCodec::withBadFrameCrc(BaseUnitCodec::message(BaseUnitCodec::Cmd, "x")));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(out.size(), 0);
    QVERIFY(!tunnel.session()->isOpen());
    tunnel.frameFromTunnel(BaseUnitCodec::message(BaseUnitCodec::Cmd, "x"));
    QCOMPARE(out.size(), 1);
    QCOMPARE(tunnel.sessions().size(), 2);
}

void TestBaseUnitTunnel::sharedScriptRunsOnFromTcp()
{
    auto script = std::make_shared<BaseUnitScript>();
    BaseUnitScript::InitAckReply notReady;
    notReady.code = BaseUnitScript::BuNotReady;
    script->setInitAckSequence({ notReady, BaseUnitScript::InitAckReply() });
    QCOMPARE(script->takeInitAck().code, BaseUnitScript::BuNotReady); // as a TCP session would
    BaseUnitTunnel tunnel(script);
    QSignalSpy out(&tunnel, &BaseUnitTunnel::frameToTunnel);
    tunnel.frameFromTunnel(initFrame(1));
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(1).at(0).toByteArray().mid(17, 2), QByteArray(2, '\0'));
}

ORVANE_TEST_MAIN(TestBaseUnitTunnel)
#include "tst_baseunittunnel.moc"
