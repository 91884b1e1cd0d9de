#include "glinkframes.h"
#include "glinktransportfallback.h"
#include "logcapture.h"
#include "metatypes.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace GLinkFrames;

// The G-link through the microcontroller's tunnel: frames out by signal,
// bytes in by slot, no heartbeats, no time-outs, never a refused message.
class TestGLinkTransportFallback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendPutsAFrameOnTheTunnel();
    void secondSendIsNeverRefused_data();
    void secondSendIsNeverRefused();
    void receivedMessageIsAcknowledgedToItsPeer();
    void initReportsTheNewPeer();
    void deinitFromThePeerInFlightReportsItSent();
    void deinitFromAnotherPeerLeavesTheMessageInFlight();
    void closeActsAsAReceivedDeinit();
    void frameSplitOverDeliveries();
    void anotherPeerDropsAPartialFrame();
    void noHeartbeatIsEverSent();
    void linkDownForgetsTheMessageInFlight();
    void badHeaderCrcReportsTheLinkClosedOnce();
    void badFrameCrcReportsTheLinkClosedOnce();
    void queuedCallsFromAnotherThread();
};

namespace {
GLinkHeader headerOf(const QList<QVariant>& signalArguments)
{
    return GLinkHeader(signalArguments.at(1).toByteArray());
}
} // namespace

void TestGLinkTransportFallback::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestGLinkTransportFallback::sendPutsAFrameOnTheTunnel()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    transport.send(0x0033, GLINK_MSG_ID_INIT, initBody(1, 2), 0xFFFFFFFE);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(0).value<quint16>(), quint16(0x0033));
    const QByteArray frame = out.at(0).at(1).toByteArray();
    QVERIFY(CrcStd32::check(frame));
    QCOMPARE(GLinkHeader(frame).msgId, quint8(GLINK_MSG_ID_INIT));
    QCOMPARE(frame.mid(GLinkHeader::HeaderBytes, GLinkInitMsg::BodyBytes), initBody(1, 2));
}

void TestGLinkTransportFallback::secondSendIsNeverRefused_data()
{
    QTest::addColumn<quint8>("firstId");
    QTest::addColumn<quint8>("secondId");
    QTest::addColumn<quint8>("ackedId");
    QTest::addColumn<QList<quint32>>("reported");
    QTest::newRow("same id: a late ack counts for the second")
        << quint8(GLINK_MSG_ID_INIT) << quint8(GLINK_MSG_ID_INIT) << quint8(GLINK_MSG_ID_INIT)
        << QList<quint32>({ 2 });
    QTest::newRow("other id: the first one's ack is ignored")
        << quint8(GLINK_MSG_ID_CMD) << quint8(GLINK_MSG_ID_M_STOP) << quint8(GLINK_MSG_ID_CMD)
        << QList<quint32>();
    QTest::newRow("other id: the second one's ack reports it")
        << quint8(GLINK_MSG_ID_CMD) << quint8(GLINK_MSG_ID_M_STOP) << quint8(GLINK_MSG_ID_M_STOP)
        << QList<quint32>({ 2 });
}

void TestGLinkTransportFallback::secondSendIsNeverRefused()
{
    QFETCH(quint8, firstId);
    QFETCH(quint8, secondId);
    QFETCH(quint8, ackedId);
    QFETCH(QList<quint32>, reported);
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    QSignalSpy sent(&transport, &GLinkTransportBase::messageSent);
    transport.send(0, firstId, "one", 1);
    transport.send(0, secondId, "two", 2);
    QCOMPARE(out.size(), 2);
    QCOMPARE(headerOf(out.at(1)).msgId, secondId);

    transport.dataFromServiceLayer(0, ackOf(ackedId, secondId == GLINK_MSG_ID_CMD ? 0 : 1));
    QList<quint32> refs;
    for (const QList<QVariant>& args : qAsConst(sent))
        refs.append(args.at(1).value<quint32>());
    QCOMPARE(refs, reported);
    QCOMPARE(out.size(), 2); // acknowledgements are not acknowledged
}

void TestGLinkTransportFallback::receivedMessageIsAcknowledgedToItsPeer()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    transport.send(0x0044, GLINK_MSG_ID_CMD, "to 44", 1);
    transport.dataFromServiceLayer(0x0044, frameOf(GLINK_MSG_ID_PERIODIC_DATA, "pd"));
    QCOMPARE(passed.size(), 1);
    QCOMPARE(passed.at(0).at(0).value<quint16>(), quint16(0x0044));
    QCOMPARE(passed.at(0).at(2).toByteArray(), QByteArray("pd"));
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(1).at(0).value<quint16>(), quint16(0x0044));
    const GLinkHeader ack = headerOf(out.at(1));
    QCOMPARE(ack.msgType, quint8(GLINK_MSG_TYPE_ACK));
    QCOMPARE(ack.msgId, quint8(GLINK_MSG_ID_PERIODIC_DATA));
}

void TestGLinkTransportFallback::initReportsTheNewPeer()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy connections(&transport, &GLinkTransportFallback::newConnection);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    transport.dataFromServiceLayer(0x0007, frameOf(GLINK_MSG_ID_INIT, initBody(0x0007, 3)));
    QCOMPARE(connections.size(), 1);
    QCOMPARE(connections.at(0).at(0).value<quint16>(), quint16(0x0007));
    QCOMPARE(passed.size(), 1);
    // Acknowledged to the INIT's remote id.
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.at(0).at(0).value<quint16>(), quint16(0x0007));
    QCOMPARE(headerOf(out.at(0)).msgType, quint8(GLINK_MSG_TYPE_ACK));
}

// The peer has left the tunnel: the message for it will not be acknowledged.
void TestGLinkTransportFallback::deinitFromThePeerInFlightReportsItSent()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    QSignalSpy sent(&transport, &GLinkTransportBase::messageSent);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    transport.send(0x0009, GLINK_MSG_ID_CMD, "pending", 0x20000005);
    transport.dataFromServiceLayer(0x0009, frameOf(GLINK_MSG_ID_FALLBACK_DEINIT, ""));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(0x0009));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).value<quint16>(), quint16(0x0009));
    QCOMPARE(sent.at(0).at(1).value<quint32>(), 0x20000005u);
    QCOMPARE(passed.size(), 0);
    QCOMPARE(out.size(), 2);
    QCOMPARE(headerOf(out.at(1)).msgType, quint8(GLINK_MSG_TYPE_ACK));
    QCOMPARE(headerOf(out.at(1)).msgId, quint8(GLINK_MSG_ID_FALLBACK_DEINIT));
    // A late acknowledgement of the given-up message reports nothing more.
    transport.dataFromServiceLayer(0x0009, ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(sent.size(), 1);
}

void TestGLinkTransportFallback::deinitFromAnotherPeerLeavesTheMessageInFlight()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy sent(&transport, &GLinkTransportBase::messageSent);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    transport.send(0x0009, GLINK_MSG_ID_CMD, "pending", 1);
    transport.dataFromServiceLayer(0x000A, frameOf(GLINK_MSG_ID_FALLBACK_DEINIT, ""));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(0x000A));
    QCOMPARE(sent.size(), 0);
    QVERIFY(transport.isMessageInFlight());
}

void TestGLinkTransportFallback::closeActsAsAReceivedDeinit()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    QSignalSpy sent(&transport, &GLinkTransportBase::messageSent);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    transport.send(0x0011, GLINK_MSG_ID_PERIODIC_DATA, "tables", 7);
    transport.close(0x0011);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(0x0011));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(1).value<quint32>(), 7u);
    QCOMPARE(out.size(), 1); // nothing goes on the tunnel
    // Nothing in flight any more: a second close reports no message again.
    transport.close(0x0011);
    QCOMPARE(closed.size(), 2);
    QCOMPARE(sent.size(), 1);
}

void TestGLinkTransportFallback::frameSplitOverDeliveries()
{
    const QByteArray frame = frameOf(GLINK_MSG_ID_SERVICE_FORWARD, "service payload");
    for (int piece = 1; piece <= frame.size(); ++piece) {
        GLinkTransportFallback transport(nullptr, nullptr);
        QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
        for (int from = 0; from < frame.size(); from += piece) {
            QCOMPARE(passed.size(), 0);
            transport.dataFromServiceLayer(0, frame.mid(from, piece));
        }
        QCOMPARE(passed.size(), 1);
        QCOMPARE(passed.at(0).at(2).toByteArray(), QByteArray("service payload"));
    }
}

void TestGLinkTransportFallback::anotherPeerDropsAPartialFrame()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    const QByteArray fromA = frameOf(GLINK_MSG_ID_CMD, "from A", GLINK_MSG_TYPE_MSG, 0);
    const QByteArray fromB = frameOf(GLINK_MSG_ID_CMD, "from B", GLINK_MSG_TYPE_MSG, 0);
    transport.dataFromServiceLayer(0x000A, fromA.left(20));
    transport.dataFromServiceLayer(0x000B, fromB);
    QCOMPARE(passed.size(), 1);
    QCOMPARE(passed.at(0).at(0).value<quint16>(), quint16(0x000B));
    QCOMPARE(passed.at(0).at(2).toByteArray(), QByteArray("from B"));
    // The rest of A's frame alone is not a frame: it fails and is dropped.
    transport.dataFromServiceLayer(0x000A, fromA);
    QCOMPARE(passed.size(), 2);
    QCOMPARE(passed.at(1).at(0).value<quint16>(), quint16(0x000A));
    QCOMPARE(closed.size(), 0);
}

void TestGLinkTransportFallback::noHeartbeatIsEverSent()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    transport.run();
    QVERIFY(QMetaObject::invokeMethod(&transport, "sendHeartbeat", Qt::DirectConnection));
    transport.dataFromServiceLayer(0, frameOf(GLINK_MSG_ID_CMD, "data", GLINK_MSG_TYPE_MSG, 0));
    QVERIFY(QMetaObject::invokeMethod(&transport, "sendHeartbeat", Qt::DirectConnection));
    QTest::qWait(400);
    QCOMPARE(out.size(), 1); // the acknowledgement only
    QCOMPARE(headerOf(out.at(0)).msgType, quint8(GLINK_MSG_TYPE_ACK));
    // A heartbeat from the peer is still acknowledged.
    transport.dataFromServiceLayer(0, frameOf(GLINK_MSG_ID_HEARTBEAT, QByteArray(4, '\0')));
    QCOMPARE(out.size(), 2);
    QCOMPARE(headerOf(out.at(1)).msgId, quint8(GLINK_MSG_ID_HEARTBEAT));
    QCOMPARE(headerOf(out.at(1)).msgType, quint8(GLINK_MSG_TYPE_ACK));
}

void TestGLinkTransportFallback::linkDownForgetsTheMessageInFlight()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy sent(&transport, &GLinkTransportBase::messageSent);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    transport.send(0x0005, GLINK_MSG_ID_CMD, "c", 1);
    transport.linkDown();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(0x0005));
    QVERIFY(!transport.isMessageInFlight());
    transport.dataFromServiceLayer(0x0005, ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(sent.size(), 0);
}

// One corrupt header is one broken link, reported once.
void TestGLinkTransportFallback::badHeaderCrcReportsTheLinkClosedOnce()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QSignalSpy out(&transport, &GLinkTransportFallback::dataToServiceLayer);
    transport.send(0x0003, GLINK_MSG_ID_CMD, "c", 1);
    QByteArray bad = frameOf(GLINK_MSG_ID_PERIODIC_DATA, "pd");
    bad[10] = 'X';
    transport.dataFromServiceLayer(0x0003, bad + frameOf(GLINK_MSG_ID_CMD, "next"));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(0x0003));
    QCOMPARE(passed.size(), 0);
    QCOMPARE(out.size(), 1); // the sent message only, nothing acknowledged
    QVERIFY(!transport.isMessageInFlight());
    // A fresh frame afterwards is read normally.
    transport.dataFromServiceLayer(0x0003, frameOf(GLINK_MSG_ID_CMD, "next"));
    QCOMPARE(passed.size(), 1);
    QCOMPARE(closed.size(), 1);
}

void TestGLinkTransportFallback::badFrameCrcReportsTheLinkClosedOnce()
{
    GLinkTransportFallback transport(nullptr, nullptr);
    QSignalSpy closed(&transport, &GLinkTransportBase::closedConnection);
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QByteArray bad = frameOf(GLINK_MSG_ID_PERIODIC_DATA, "pd");
    bad[GLinkHeader::HeaderBytes] = 'X';
    transport.dataFromServiceLayer(0, bad + frameOf(GLINK_MSG_ID_CMD, "next"));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(passed.size(), 0);
}

// As the controller drives it: in a thread of its own, send invoked by name,
// signals arriving queued.
void TestGLinkTransportFallback::queuedCallsFromAnotherThread()
{
    QThread thread;
    auto* transport = new GLinkTransportFallback(nullptr, nullptr);
    transport->moveToThread(&thread);
    connect(&thread, &QThread::started, transport, &GLinkTransportFallback::run);
    connect(&thread, &QThread::finished, transport, &QObject::deleteLater);
    QList<QByteArray> frames;
    QList<quint32> sent;
    connect(transport, &GLinkTransportFallback::dataToServiceLayer, this,
            [&frames](quint16, const QByteArray& data) { frames.append(data); });
    connect(transport, &GLinkTransportBase::messageSent, this,
            [&sent](quint16, quint32 refNr, GLinkTransportBase*) { sent.append(refNr); });
    thread.start();

    QVERIFY(QMetaObject::invokeMethod(transport, "send", Qt::QueuedConnection, Q_ARG(quint16, 0),
                                      Q_ARG(quint8, GLINK_MSG_ID_M_STOP),
                                      Q_ARG(QByteArray, QByteArray()), Q_ARG(quint32, 0)));
    QTRY_COMPARE(frames.size(), 1);
    QVERIFY(QMetaObject::invokeMethod(transport, "dataFromServiceLayer", Qt::QueuedConnection,
                                      Q_ARG(quint16, 0),
                                      Q_ARG(QByteArray, ackOf(GLINK_MSG_ID_M_STOP))));
    QTRY_COMPARE(sent, QList<quint32>({ 0 }));
    thread.quit();
    thread.wait();
}

ORVANE_TEST_MAIN(TestGLinkTransportFallback)
#include "tst_glinktransportfallback.moc"
