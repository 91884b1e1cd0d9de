// The pairing protocol reader against replies made by the simulator's own
// codec: whole, split at every byte, and with every bound and bad length.
#include "pairingcodec.h"
#include "pairmessagereader.h"
#include "testbytes.h"
#include "testmain.h"

using namespace PairProtocol;
using Status = MessageReader::Status;

namespace {

QVector<PairingCodec::Offer> threeOffers()
{
    return { { QStringLiteral("Crane"), QStringLiteral("1.2.0"), QStringLiteral("user"),
               QStringLiteral("/apps/crane") },
             { QStringLiteral("Service"), QStringLiteral("2.0"), QStringLiteral("system"),
               QStringLiteral("/apps/svc") },
             { QStringLiteral("Ünïcode ✓"), QString(), QStringLiteral("other"),
               QStringLiteral("") } };
}

QByteArray listReply()
{
    return PairingCodec::reply(QStringLiteral("appList"), PairingCodec::appListBody(threeOffers()));
}

QByteArray appReply()
{
    QByteArray archive(3000, '\0');
    for (int i = 0; i < archive.size(); ++i)
        archive[i] = char(i * 7);
    return PairingCodec::reply(
        QStringLiteral("app"),
        PairingCodec::appBody(QStringLiteral("abc  -"), QStringLiteral("Crane"), archive));
}

} // namespace

class TestPairMessageReader : public QObject
{
    Q_OBJECT
private slots:
    void listRequestIsTheFixedBytes()
    {
        QCOMPARE(listRequest(),
                 hex("00 00 00 14 00 67 00 65 00 74 00 41 00 70 00 70 00 4c 00 69 00 73 00 74"));
    }

    void applicationRequestReadsBackInTheSimulator()
    {
        const QByteArray bytes = applicationRequest(-2, QStringLiteral("/apps/crane"));
        QCOMPARE(bytes.left(16), hex("00 00 00 0c 00 67 00 65 00 74 00 41 00 70 00 70"));
        QCOMPARE(bytes.mid(16, 2), hex("ff fe"));
        PairingCodec::Request request;
        int consumed = 0;
        QCOMPARE(PairingCodec::readRequest(bytes, &request, &consumed),
                 PairingCodec::ReadStatus::Request);
        QCOMPARE(consumed, bytes.size());
        QCOMPARE(request.ruId, qint16(-2));
        QCOMPARE(request.path, QStringLiteral("/apps/crane"));
    }

    void listReplyWhole()
    {
        const QByteArray bytes = listReply() + hex("00 00");
        const MessageReader::Result result = MessageReader::read(bytes);
        QCOMPARE(result.status, Status::Complete);
        QCOMPARE(result.consumed, bytes.size() - 2);
        QCOMPARE(result.type, QStringLiteral("appList"));
        QCOMPARE(result.dataSize, listReply().size() - 22);
        QCOMPARE(result.message.applications.size(), 3);
        const auto offers = threeOffers();
        for (int i = 0; i < 3; ++i) {
            const QMap<QString, QString>& map = result.message.applications.at(i);
            QCOMPARE(map.value(QStringLiteral("name")), offers.at(i).name);
            QCOMPARE(map.value(QStringLiteral("version")), offers.at(i).version);
            QCOMPARE(map.value(QStringLiteral("type")), offers.at(i).type);
            QCOMPARE(map.value(QStringLiteral("pairAppPath")), offers.at(i).pairAppPath);
        }
        QVERIFY(result.message.applications.at(2).value(QStringLiteral("version")).isNull());
    }

    void appReplyWhole()
    {
        const MessageReader::Result result = MessageReader::read(appReply());
        QCOMPARE(result.status, Status::Complete);
        QCOMPARE(result.message.kind, Message::Kind::App);
        QCOMPARE(result.message.checksum, QStringLiteral("abc  -"));
        QCOMPARE(result.message.fileName, QStringLiteral("Crane"));
        QCOMPARE(result.message.archive.size(), 3000);
        QCOMPARE(result.message.archive.at(1), char(7));
        QCOMPARE(MessageReader::progress(result), 1.0);
    }

    void splitAtEveryByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("list") << listReply();
        QTest::newRow("app") << appReply();
        QTest::newRow("empty list")
            << PairingCodec::reply(QStringLiteral("appList"), PairingCodec::appListBody({}));
        QTest::newRow("null archive") << PairingCodec::reply(
            QStringLiteral("app"), PairingCodec::appBody(QString(), QString(), QByteArray()));
    }

    void splitAtEveryByte()
    {
        QFETCH(QByteArray, bytes);
        // The type's length field, the type and dataSize.
        const int headerBytes = 4
            + int(qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()))) + 4;
        double lastProgress = -1;
        for (int cut = 0; cut < bytes.size(); ++cut) {
            const MessageReader::Result result = MessageReader::read(bytes.constData(), cut);
            QCOMPARE(result.status, Status::Incomplete);
            QCOMPARE(result.consumed, 0);
            QCOMPARE(result.headerRead, cut >= headerBytes);
            // Nothing is read again before it could get further.
            QVERIFY(result.bytesNeeded > cut);
            QVERIFY(result.bytesNeeded <= bytes.size());
            QCOMPARE(MessageReader::read(bytes.constData(), int(result.bytesNeeded) - 1).status,
                     Status::Incomplete);
            if (result.headerRead) {
                const double progress = MessageReader::progress(result);
                QVERIFY(progress >= lastProgress);
                QVERIFY(progress < 1.0 || bytes.size() == headerBytes);
                lastProgress = progress;
            }
        }
        const MessageReader::Result whole = MessageReader::read(bytes);
        QCOMPARE(whole.status, Status::Complete);
        QCOMPARE(whole.consumed, bytes.size());
    }

    // The archive is left on the wire: the message ends at its first byte,
    // whether or not any of it has come.
    void streamedArchiveEndsTheMessageBeforeIt_data()
    {
        QTest::addColumn<int>("archiveHere");
        QTest::newRow("none of the archive yet") << 0;
        QTest::newRow("part of it") << 1000;
        QTest::newRow("all of it") << 3000;
    }

    void streamedArchiveEndsTheMessageBeforeIt()
    {
        QFETCH(int, archiveHere);
        const QByteArray bytes = appReply();
        const int head = bytes.size() - 3000;
        for (int cut = 0; cut < head; ++cut)
            QCOMPARE(MessageReader::read(bytes.constData(), cut, MessageReader::Archive::Streamed)
                         .status,
                     Status::Incomplete);
        const MessageReader::Result result = MessageReader::read(
            bytes.constData(), head + archiveHere, MessageReader::Archive::Streamed);
        QCOMPARE(result.status, Status::Complete);
        QCOMPARE(result.consumed, head);
        QCOMPARE(result.message.kind, Message::Kind::App);
        QCOMPARE(result.message.fileName, QStringLiteral("Crane"));
        QCOMPARE(result.message.archiveBytes, qint64(3000));
        QVERIFY(result.message.archive.isEmpty());
        QCOMPARE(result.headerBytes, 4 + 6 + 4);
    }

    void streamedArchiveOverTheBoundIsRefused()
    {
        using namespace PairingCodec;
        const QByteArray bytes = string(QStringLiteral("app")) + uint32(0)
            + string(QStringLiteral("c")) + string(QStringLiteral("A")) + uint32((256u << 20) + 1);
        const MessageReader::Result result
            = MessageReader::read(bytes, MessageReader::Archive::Streamed);
        QCOMPARE(result.status, Status::Refused);
        QVERIFY(result.reason.contains(QStringLiteral("archive of")));
    }

    void refusedOrWaiting_data()
    {
        using namespace PairingCodec;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        const QByteArray list = string(QStringLiteral("appList")) + uint32(0);
        const QByteArray app = string(QStringLiteral("app")) + uint32(0);
        const QByteArray oneMap = list + uint32(1) + uint32(1);
        QTest::newRow("1024 applications waits") << list + uint32(1024) << int(Status::Incomplete);
        QTest::newRow("1025 applications") << list + uint32(1025) << int(Status::Refused);
        QTest::newRow("count 0xFFFFFFFF") << list + uint32(0xFFFFFFFFu) << int(Status::Refused);
        QTest::newRow("16 map entries wait")
            << list + uint32(1) + uint32(16) << int(Status::Incomplete);
        QTest::newRow("17 map entries") << list + uint32(1) + uint32(17) << int(Status::Refused);
        QTest::newRow("4096-byte key waits") << oneMap + uint32(4096) << int(Status::Incomplete);
        QTest::newRow("4098-byte key") << oneMap + uint32(4098) << int(Status::Refused);
        QTest::newRow("odd key length") << oneMap + uint32(3) + "abc" << int(Status::Refused);
        QTest::newRow("huge value length")
            << oneMap + string(QStringLiteral("name")) + uint32(0x7FFFFFFE) << int(Status::Refused);
        QTest::newRow("huge type length") << uint32(0x10000) << int(Status::Refused);
        QTest::newRow("odd type length") << uint32(7) << int(Status::Refused);
        QTest::newRow("unknown type")
            << string(QStringLiteral("appInfo")) + uint32(0) << int(Status::Refused);
        QTest::newRow("empty type") << string(QString()) + uint32(0) << int(Status::Refused);
        QTest::newRow("256 MiB archive waits")
            << app + string(QStringLiteral("c")) + string(QStringLiteral("A")) + uint32(256u << 20)
            << int(Status::Incomplete);
        QTest::newRow("archive over 256 MiB") << app + string(QStringLiteral("c"))
                + string(QStringLiteral("A"))
                + uint32((256u << 20) + 1) << int(Status::Refused);
        QTest::newRow("archive 0xFFFFFFFE")
            << app + string(QStringLiteral("c")) + string(QStringLiteral("A")) + uint32(0xFFFFFFFEu)
            << int(Status::Refused);
        QTest::newRow("huge checksum length") << app + uint32(5000) << int(Status::Refused);
        QTest::newRow("list whose dataSize passes the longest list")
            << string(QStringLiteral("appList")) + uint32(quint32(MaxListBytes + 1))
            << int(Status::Refused);
        QTest::newRow("list of the longest size waits") << string(QStringLiteral("appList"))
                + uint32(quint32(MaxListBytes)) << int(Status::Incomplete);
    }

    void refusedOrWaiting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        const MessageReader::Result result = MessageReader::read(bytes);
        QCOMPARE(int(result.status), expected);
        QCOMPARE(result.consumed, 0);
        QCOMPARE(result.reason.isEmpty(), expected != int(Status::Refused));
    }

    void progress_data()
    {
        QTest::addColumn<qint32>("dataSize");
        QTest::addColumn<int>("after");
        QTest::addColumn<double>("expected");
        QTest::newRow("none yet") << 100 << 0 << 0.0;
        QTest::newRow("half") << 100 << 50 << 0.5;
        QTest::newRow("more than dataSize caps at 1") << 10 << 50 << 1.0;
        QTest::newRow("dataSize 0 tells nothing") << 0 << 50 << -1.0;
        QTest::newRow("negative dataSize tells nothing") << -5 << 50 << -1.0;
    }

    void progress()
    {
        QFETCH(qint32, dataSize);
        QFETCH(int, after);
        QFETCH(double, expected);
        const QByteArray bytes = PairingCodec::string(QStringLiteral("app"))
            + PairingCodec::uint32(quint32(dataSize)) + QByteArray(after, '\0');
        QCOMPARE(MessageReader::progress(MessageReader::read(bytes)), expected);
    }
};

ORVANE_TEST_MAIN(TestPairMessageReader)
#include "tst_pairmessagereader.moc"
