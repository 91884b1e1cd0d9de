#include "crcstd32.h"
#include "glinkframes.h"
#include "glinkheader.h"
#include "glinkmessages.h"
#include "glinktransportbase.h"
#include "logcapture.h"
#include "md5checksum.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A transport whose carrier is a list: what it would put on the wire is kept
// in `sent`, and every step the base takes is written to `events`.
class ProbeTransport : public GLinkTransportBase
{
    Q_OBJECT
public:
    explicit ProbeTransport(TagDatabase* tags = nullptr)
        : GLinkTransportBase(42, nullptr, tags)
    {
        connect(this, &GLinkTransportBase::readyReadFromGLink, this,
                [this](quint16, quint8, const QByteArray&, GLinkTransportBase*) {
                    events.append(QStringLiteral("passed"));
                });
    }

    void feed(const QByteArray& bytes)
    {
        m_incomingData.append(bytes);
        parseStream();
    }
    bool sendNow(quint8 msgId, const QByteArray& body, quint32 refNr)
    {
        return send_(7, msgId, body, refNr);
    }
    void heartbeat() { sendHeartbeat(); }
    bool buId(quint16 baseId) { return isBuId(baseId); }
    bool appChecksum(QByteArray& checksum) { return getAppChecksum(checksum); }
    void buildChecksumList() { populateChecksumList(); }
    QMap<QString, QByteArray> checksumList() const { return m_checksumList; }
    bool isAssembling() const
    {
        return !(m_incomingData.isEmpty() && m_headerData.isEmpty() && m_payloadData.isEmpty()
                 && m_crcData.isEmpty() && m_payloadSize == 0);
    }

    QList<QByteArray> sent;
    QStringList events;
    QList<bool> ackResults;
    QList<bool> verdicts;
    bool carrierTakesFrames = true;
    int crcErrors = 0;

public slots:
    void run() override { }
    void send(quint16 remoteId, quint8 msgId, const QByteArray& message, quint32 refNr) override
    {
        send_(remoteId, msgId, message, refNr);
    }

protected:
    bool handleInitMsg() override
    {
        events.append(QStringLiteral("init"));
        verdicts.append(GLinkTransportBase::handleInitMsg());
        return verdicts.last();
    }
    bool handleAck() override
    {
        ackResults.append(GLinkTransportBase::handleAck());
        return ackResults.last();
    }
    void handleInitAckMsg() override { events.append(QStringLiteral("initack")); }
    bool sendMsg(QByteArray& frame) override
    {
        GLinkTransportBase::sendMsg(frame);
        if (!carrierTakesFrames)
            return false;
        sent.append(frame);
        events.append(QStringLiteral("sent"));
        return true;
    }
    void handleCrcError() override
    {
        ++crcErrors;
        events.append(QStringLiteral("crc error"));
    }
    void handleFallbackDeInit() override { events.append(QStringLiteral("deinit")); }
};

using namespace GLinkFrames;

} // namespace

// The carrier-independent machinery of every G-link transport: reassembly,
// CRC checks, dispatch, acknowledgements, one message in flight, heartbeats
// and the base-side INIT check.
class TestGLinkTransportBase : public QObject
{
    Q_OBJECT
private slots:
    void dispatchTable_data();
    void dispatchTable();
    void passedOnMessageCarriesPeerIdBodyAndChannel();
    void reassemblyAtEverySplitPoint();
    void reassemblyByteByByte();
    void badHeaderCrcDropsTheStreamAndReportsOnce();
    void badFrameCrcDropsTheStreamAndReportsOnce();
    void oneMessageInFlight();
    void unexpectedAckLeavesTheMessageInFlight();
    void refusedFrameLeavesNothingInFlight();
    void sentFrameLayout_data();
    void sentFrameLayout();
    void heartbeatOnlyOneOutstanding();
    void heartbeatIsIndependentOfTheMessageInFlight();
    void initSetsPeerIds();
    void baseIdComesFromTagBuIdentity_data();
    void baseIdComesFromTagBuIdentity();
    void checksumListHoldsRemoteUserApplications();
    void noRemoteUserApplicationMeansNoChecksum();

private:
    QString makeApplications(const QMap<QString, QByteArray>& manifests);
};

void TestGLinkTransportBase::dispatchTable_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("events");
    const QStringList ackedAndPassed { "sent", "passed" };
    QTest::newRow("INIT: checked, acknowledged, passed on")
        << frameOf(GLINK_MSG_ID_INIT, initBody(3, 4)) << QStringList { "init", "sent", "passed" };
    QTest::newRow("INITACK: handled, acknowledged, passed on")
        << frameOf(GLINK_MSG_ID_INITACK, GLinkInitAck(0, "ok").serialize())
        << QStringList { "initack", "sent", "passed" };
    QTest::newRow("CMD") << frameOf(GLINK_MSG_ID_CMD, "\x01\x02", GLINK_MSG_TYPE_MSG, 0)
                         << ackedAndPassed;
    QTest::newRow("PERIODIC_DATA") << frameOf(GLINK_MSG_ID_PERIODIC_DATA, "pd") << ackedAndPassed;
    QTest::newRow("SERVICE_FORWARD")
        << frameOf(GLINK_MSG_ID_SERVICE_FORWARD, "sf") << ackedAndPassed;
    QTest::newRow("POWER_OFF") << frameOf(GLINK_MSG_ID_POWER_OFF, "") << ackedAndPassed;
    QTest::newRow("M_STOP") << frameOf(GLINK_MSG_ID_M_STOP, "") << ackedAndPassed;
    QTest::newRow("BASE_STATUS") << frameOf(GLINK_MSG_BASE_STATUS, "bs") << ackedAndPassed;
    QTest::newRow("FALLBACK_DEINIT: consumed and acknowledged")
        << frameOf(GLINK_MSG_ID_FALLBACK_DEINIT, "") << QStringList { "deinit", "sent" };
    QTest::newRow("HEARTBEAT: acknowledged only")
        << frameOf(GLINK_MSG_ID_HEARTBEAT, QByteArray(4, '\0')) << QStringList { "sent" };
    QTest::newRow("id 12: acknowledged only") << frameOf(12, "x") << QStringList { "sent" };
    QTest::newRow("id 255: acknowledged only") << frameOf(255, "") << QStringList { "sent" };
    QTest::newRow("acknowledgement: never acknowledged")
        << ackOf(GLINK_MSG_ID_CMD, 0) << QStringList();
    QTest::newRow("unknown type 2: nothing") << frameOf(GLINK_MSG_ID_CMD, "x", 2) << QStringList();
}

void TestGLinkTransportBase::dispatchTable()
{
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, events);
    ProbeTransport transport;
    transport.feed(frame);
    QCOMPARE(transport.events, events);
    QCOMPARE(transport.crcErrors, 0);
    QVERIFY(!transport.isAssembling());
    if (!events.contains(QStringLiteral("sent")))
        return;
    // The acknowledgement repeats the stream and msgId, with an empty body.
    QCOMPARE(transport.sent.size(), 1);
    const QByteArray ack = transport.sent.first();
    QCOMPARE(ack.size(), GLinkHeader::HeaderBytes + GLinkHeader::FrameCrcBytes);
    QVERIFY(CrcStd32::check(ack));
    const GLinkHeader received(frame);
    const GLinkHeader acked(ack);
    QVERIFY(acked.m_isCrcOk);
    QCOMPARE(acked.msgType, quint8(GLINK_MSG_TYPE_ACK));
    QCOMPARE(acked.size, quint16(0));
    QCOMPARE(acked.msgId, received.msgId);
    QCOMPARE(acked.stream, received.stream);
}

void TestGLinkTransportBase::passedOnMessageCarriesPeerIdBodyAndChannel()
{
    ProbeTransport transport;
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    transport.feed(frameOf(GLINK_MSG_ID_PERIODIC_DATA, "table bytes"));
    QCOMPARE(passed.size(), 1);
    QCOMPARE(passed.at(0).at(0).value<quint16>(), quint16(0));
    QCOMPARE(passed.at(0).at(1).value<quint8>(), quint8(GLINK_MSG_ID_PERIODIC_DATA));
    QCOMPARE(passed.at(0).at(2).toByteArray(), QByteArray("table bytes"));
    QCOMPARE(passed.at(0).at(3).value<GLinkTransportBase*>(), &transport);
}

// Two frames back to back, cut in two at every byte boundary (and in three at
// every pair of boundaries): always the same two dispatches.
void TestGLinkTransportBase::reassemblyAtEverySplitPoint()
{
    const QByteArray stream = frameOf(GLINK_MSG_ID_CMD, "\x01\x02\x03", GLINK_MSG_TYPE_MSG, 0)
        + frameOf(GLINK_MSG_ID_M_STOP, "") + frameOf(GLINK_MSG_ID_PERIODIC_DATA, "pd");
    for (int first = 0; first <= stream.size(); ++first) {
        for (int second = first; second <= stream.size(); ++second) {
            ProbeTransport transport;
            QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
            transport.feed(stream.left(first));
            transport.feed(stream.mid(first, second - first));
            transport.feed(stream.mid(second));
            const QString where = QStringLiteral("split at %1 and %2").arg(first).arg(second);
            QVERIFY2(passed.size() == 3, qPrintable(where));
            QCOMPARE(passed.at(0).at(2).toByteArray(), QByteArray("\x01\x02\x03"));
            QCOMPARE(passed.at(1).at(1).value<quint8>(), quint8(GLINK_MSG_ID_M_STOP));
            QCOMPARE(passed.at(2).at(2).toByteArray(), QByteArray("pd"));
            QVERIFY2(transport.sent.size() == 3, qPrintable(where));
            QVERIFY(!transport.isAssembling());
        }
    }
}

void TestGLinkTransportBase::reassemblyByteByByte()
{
    const QByteArray frame = frameOf(GLINK_MSG_ID_INIT, initBody(0x1234, 5));
    ProbeTransport transport;
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    for (int i = 0; i < frame.size(); ++i) {
        QCOMPARE(passed.size(), 0);
        transport.feed(frame.mid(i, 1));
    }
    QCOMPARE(passed.size(), 1);
    QCOMPARE(passed.at(0).at(2).toByteArray(), initBody(0x1234, 5));
}

// A header that fails its CRC gives no way to find the next frame: the rest
// of the stream is dropped and the link reported broken exactly once.
void TestGLinkTransportBase::badHeaderCrcDropsTheStreamAndReportsOnce()
{
    LogCapture log;
    ProbeTransport transport;
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QByteArray bad = frameOf(GLINK_MSG_ID_CMD, "abc");
    bad[3] = char(GLINK_MSG_ID_PERIODIC_DATA);
    const QByteArray good = frameOf(GLINK_MSG_ID_M_STOP, "");
    transport.feed(bad + good + good);
    QCOMPARE(transport.crcErrors, 1);
    QCOMPARE(passed.size(), 0);
    QVERIFY(transport.sent.isEmpty());
    QVERIFY(!transport.isAssembling());
    const int unparsed = bad.size() - GLinkHeader::HeaderBytes + 2 * good.size();
    QCOMPARE(log.count(QStringLiteral("Header CRC error %1").arg(unparsed)), 1);
    QCOMPARE(log.count(QStringLiteral("processMessage() - CRC error")), 0);

    // The next frame on a fresh stream is read normally.
    transport.feed(good);
    QCOMPARE(passed.size(), 1);
    QCOMPARE(transport.crcErrors, 1);
}

void TestGLinkTransportBase::badFrameCrcDropsTheStreamAndReportsOnce()
{
    LogCapture log;
    ProbeTransport transport;
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QByteArray bad = frameOf(GLINK_MSG_ID_CMD, "abc");
    bad[GLinkHeader::HeaderBytes + 1] = 'X';
    const QByteArray good = frameOf(GLINK_MSG_ID_M_STOP, "");
    transport.feed(bad + good + good);
    QCOMPARE(transport.crcErrors, 1);
    QCOMPARE(passed.size(), 0);
    QVERIFY(transport.sent.isEmpty());
    QVERIFY(!transport.isAssembling());
    QCOMPARE(log.count(QStringLiteral("GLinkTransportBase::processMessage() - CRC error")), 1);
    QCOMPARE(log.count(QStringLiteral("  Payload: 3")), 1);
    QCOMPARE(log.count(QStringLiteral("  IncomingData: 42 ")), 1);
    QCOMPARE(log.count(QStringLiteral("...")), 1);

    transport.feed(good);
    QCOMPARE(passed.size(), 1);
    QCOMPARE(transport.crcErrors, 1);
}

void TestGLinkTransportBase::oneMessageInFlight()
{
    ProbeTransport transport;
    QSignalSpy sentSpy(&transport, &GLinkTransportBase::messageSent);
    QVERIFY(!transport.isMessageInFlight());
    QVERIFY(transport.sendNow(GLINK_MSG_ID_CMD, "first", 11));
    QVERIFY(transport.isMessageInFlight());
    QVERIFY(!transport.sendNow(GLINK_MSG_ID_M_STOP, "", 12));
    QCOMPARE(transport.sent.size(), 1);

    transport.feed(ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(transport.ackResults, QList<bool>({ true }));
    QCOMPARE(sentSpy.size(), 1);
    QCOMPARE(sentSpy.at(0).at(0).value<quint16>(), quint16(0));
    QCOMPARE(sentSpy.at(0).at(1).value<quint32>(), 11u);
    QCOMPARE(sentSpy.at(0).at(2).value<GLinkTransportBase*>(), &transport);
    QVERIFY(!transport.isMessageInFlight());
    QCOMPARE(transport.sent.size(), 1); // an acknowledgement is not acknowledged

    QVERIFY(transport.sendNow(GLINK_MSG_ID_M_STOP, "", 12));
    QCOMPARE(transport.sent.size(), 2);
    // A second acknowledgement of the same id is not the awaited one any more.
    transport.feed(ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(sentSpy.size(), 1);
}

void TestGLinkTransportBase::unexpectedAckLeavesTheMessageInFlight()
{
    ProbeTransport transport;
    QSignalSpy sentSpy(&transport, &GLinkTransportBase::messageSent);
    QVERIFY(transport.sendNow(GLINK_MSG_ID_SERVICE_FORWARD, "payload", 3));
    transport.feed(ackOf(GLINK_MSG_ID_CMD, 0));
    transport.feed(ackOf(GLINK_MSG_ID_HEARTBEAT)); // no heartbeat was out
    QCOMPARE(transport.ackResults, QList<bool>({ false, false }));
    QCOMPARE(sentSpy.size(), 0);
    QVERIFY(transport.isMessageInFlight());
    transport.feed(ackOf(GLINK_MSG_ID_SERVICE_FORWARD));
    QCOMPARE(sentSpy.size(), 1);
    QCOMPARE(sentSpy.at(0).at(1).value<quint32>(), 3u);
}

void TestGLinkTransportBase::refusedFrameLeavesNothingInFlight()
{
    LogCapture log;
    ProbeTransport transport;
    transport.carrierTakesFrames = false;
    QVERIFY(!transport.sendNow(GLINK_MSG_ID_CMD, "x", 1));
    QCOMPARE(log.count(QStringLiteral("SENDING FAILED!")), 1);
    QVERIFY(!transport.isMessageInFlight());
    transport.carrierTakesFrames = true;
    QVERIFY(transport.sendNow(GLINK_MSG_ID_CMD, "x", 1));
}

void TestGLinkTransportBase::sentFrameLayout_data()
{
    QTest::addColumn<quint8>("msgId");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<quint8>("stream");
    QTest::newRow("CMD on stream 0") << quint8(GLINK_MSG_ID_CMD) << QByteArray("\x05") << quint8(0);
    QTest::newRow("INIT on stream 1") << quint8(GLINK_MSG_ID_INIT) << initBody(1, 2) << quint8(1);
    QTest::newRow("empty M_STOP") << quint8(GLINK_MSG_ID_M_STOP) << QByteArray() << quint8(1);
    QTest::newRow("FALLBACK_DEINIT")
        << quint8(GLINK_MSG_ID_FALLBACK_DEINIT) << QByteArray() << quint8(1);
}

void TestGLinkTransportBase::sentFrameLayout()
{
    QFETCH(quint8, msgId);
    QFETCH(QByteArray, body);
    QFETCH(quint8, stream);
    ProbeTransport transport;
    const quint32 before = GLinkHeader::timeStamp();
    QVERIFY(transport.sendNow(msgId, body, 0));
    const QByteArray frame = transport.sent.value(0);
    QCOMPARE(frame.size(), GLinkHeader::HeaderBytes + body.size() + GLinkHeader::FrameCrcBytes);
    QVERIFY(CrcStd32::check(frame));
    const GLinkHeader header(frame);
    QVERIFY(header.m_isCrcOk);
    QCOMPARE(header.size, quint16(body.size()));
    QCOMPARE(header.stream, stream);
    QCOMPARE(header.msgId, msgId);
    QCOMPARE(header.msgType, quint8(GLINK_MSG_TYPE_MSG));
    QVERIFY(header.time - before < 60000u);
    QCOMPARE(frame.mid(GLinkHeader::HeaderBytes, body.size()), body);
}

void TestGLinkTransportBase::heartbeatOnlyOneOutstanding()
{
    ProbeTransport transport;
    transport.heartbeat();
    QCOMPARE(transport.sent.size(), 1);
    const GLinkHeader header(transport.sent.first());
    QCOMPARE(header.msgId, quint8(GLINK_MSG_ID_HEARTBEAT));
    QCOMPARE(header.size, quint16(4));
    QCOMPARE(header.stream, quint8(1));
    QCOMPARE(transport.sent.first().mid(GLinkHeader::HeaderBytes), QByteArray(8, '\0'));

    transport.heartbeat();
    QCOMPARE(transport.sent.size(), 1);
    transport.feed(ackOf(GLINK_MSG_ID_HEARTBEAT));
    QCOMPARE(transport.ackResults, QList<bool>({ true }));
    transport.heartbeat();
    QCOMPARE(transport.sent.size(), 2);
}

void TestGLinkTransportBase::heartbeatIsIndependentOfTheMessageInFlight()
{
    ProbeTransport transport;
    QSignalSpy sentSpy(&transport, &GLinkTransportBase::messageSent);
    QVERIFY(transport.sendNow(GLINK_MSG_ID_CMD, "c", 9));
    transport.heartbeat();
    QCOMPARE(transport.sent.size(), 2);
    transport.feed(ackOf(GLINK_MSG_ID_HEARTBEAT));
    QCOMPARE(sentSpy.size(), 0);
    QVERIFY(transport.isMessageInFlight());
    transport.feed(ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(sentSpy.size(), 1);
}

// The remote id of an INIT names the peer of everything after it.
void TestGLinkTransportBase::initSetsPeerIds()
{
    ProbeTransport transport;
    QSignalSpy passed(&transport, &GLinkTransportBase::readyReadFromGLink);
    QSignalSpy sentSpy(&transport, &GLinkTransportBase::messageSent);
    transport.feed(frameOf(GLINK_MSG_ID_INIT, initBody(0x0A0B, 5)));
    QCOMPARE(transport.verdicts, QList<bool>({ false })); // no pairing list: never paired
    QCOMPARE(passed.at(0).at(0).value<quint16>(), quint16(0x0A0B));
    QVERIFY(transport.sendNow(GLINK_MSG_ID_CMD, "c", 1));
    transport.feed(ackOf(GLINK_MSG_ID_CMD, 0));
    QCOMPARE(sentSpy.at(0).at(0).value<quint16>(), quint16(0x0A0B));

    // A body cut short reads as remote id 0, without reading past its end.
    transport.feed(frameOf(GLINK_MSG_ID_INIT, QByteArray("\x00\x00\x07", 3)));
    QCOMPARE(passed.size(), 2);
    QCOMPARE(passed.at(1).at(0).value<quint16>(), quint16(0));
}

void TestGLinkTransportBase::baseIdComesFromTagBuIdentity_data()
{
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<bool>("withTag");
    QTest::addColumn<quint16>("baseId");
    QTest::addColumn<bool>("matches");
    QTest::newRow("equal") << true << true << quint16(5) << true;
    QTest::newRow("different") << true << true << quint16(6) << false;
    QTest::newRow("no tag bu_identity") << true << false << quint16(5) << false;
    QTest::newRow("no tag store") << false << false << quint16(5) << false;
}

void TestGLinkTransportBase::baseIdComesFromTagBuIdentity()
{
    QFETCH(bool, withStore);
    QFETCH(bool, withTag);
    QFETCH(quint16, baseId);
    QFETCH(bool, matches);
    TagDatabase tags;
    if (withTag) {
        auto* tag = new Tag(QStringLiteral("bu_identity"), &tags);
        tag->setValue(QVariant(5u));
        tags.append(tag);
    }
    ProbeTransport transport(withStore ? &tags : nullptr);
    QCOMPARE(transport.buId(baseId), matches);
}

// Writes "<root>/Applications/<dir>/manifest.csv" for each entry and returns
// the Applications directory.
QString TestGLinkTransportBase::makeApplications(const QMap<QString, QByteArray>& manifests)
{
    const QString applications = TestEnv::deviceRoot() + QStringLiteral("/checksums/Applications");
    QDir(applications).removeRecursively();
    for (auto it = manifests.cbegin(); it != manifests.cend(); ++it) {
        const QString dir = applications + QLatin1Char('/') + it.key();
        if (!TestEnv::writeFile(dir + QStringLiteral("/manifest.csv"), it.value())
            || !TestEnv::writeFile(dir + QStringLiteral("/content.txt"), it.key().toUtf8()))
            return QString();
    }
    QDir().mkpath(applications + QStringLiteral("/running"));
    HostSeam::setProgramDirectory(applications + QStringLiteral("/running"));
    return applications;
}

void TestGLinkTransportBase::checksumListHoldsRemoteUserApplications()
{
    const QString applications = makeApplications({
        { "alpha", "key;value\ntype;user\ntarget;ru\n" },
        // Fields are simplified; a later line replaces an earlier one.
        { "beta/nested", "target ;  ru\ntype;service\n type ; user \n" },
        { "gamma", "type;user\ntarget;bu\n" },
        { "delta", "type;user;extra\ntarget;ru\n" }, // three fields: skipped
        { "epsilon", "type;User\ntarget;ru\n" }, // case-sensitive
    });
    QVERIFY(!applications.isEmpty());
    ProbeTransport transport;
    QByteArray checksum("unchanged");
    QVERIFY(transport.appChecksum(checksum));
    QVERIFY(checksum.isEmpty()); // the list is not built yet

    transport.buildChecksumList();
    const QMap<QString, QByteArray> list = transport.checksumList();
    QCOMPARE(list.keys(), QStringList({ applications + "/alpha", applications + "/beta/nested" }));
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        QByteArray expected;
        Md5Checksum::getChecksum(expected, it.key());
        QCOMPARE(it.value(), expected);
    }
    QVERIFY(list.value(applications + "/alpha") != list.value(applications + "/beta/nested"));
    // The manifest met last (in sorted order) decides.
    QVERIFY(transport.appChecksum(checksum));
    QCOMPARE(checksum, list.value(applications + "/beta/nested"));
    HostSeam::setProgramDirectory(QString());
}

void TestGLinkTransportBase::noRemoteUserApplicationMeansNoChecksum()
{
    QVERIFY(!makeApplications({ { "gamma", "type;user\ntarget;bu\n" } }).isEmpty());
    ProbeTransport transport;
    transport.buildChecksumList();
    QVERIFY(transport.checksumList().isEmpty());
    QByteArray checksum("unchanged");
    QVERIFY(!transport.appChecksum(checksum));
    QCOMPARE(checksum, QByteArray("unchanged"));
    HostSeam::setProgramDirectory(QString());
}

ORVANE_TEST_MAIN(TestGLinkTransportBase)
#include "tst_glinktransportbase.moc"
