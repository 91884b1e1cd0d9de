#include "baseunitsimcommandline.h"
#include "librarysimcommandline.h"
#include "pairingsimcommandline.h"
#include "testmain.h"

#include <QtTest>

using SimCommandLine::ParseResult;

Q_DECLARE_METATYPE(BaseUnitSimOptions::Fault::Kind)

namespace {
QStringList withProgram(const char* program, const QStringList& arguments)
{
    return QStringList(QString::fromLatin1(program)) + arguments;
}
} // namespace

// The command lines of the base unit's simulator programs (baseunit-sim,
// baseunit-sim-library, pairing-sim), read without starting anything: what
// each option becomes, and a row for each way an option is refused.
class TestBaseUnitCommandLines : public QObject
{
    Q_OBJECT
private slots:
    void simDefaults();
    void simScriptAndSchedule();
    void simFaults_data();
    void simFaults();
    void simRefusals_data();
    void simRefusals();
    void simHelp();

    void libraryOptions();
    void libraryRefusals_data();
    void libraryRefusals();

    void pairingOptions();
    void pairingRefusals_data();
    void pairingRefusals();
};

void TestBaseUnitCommandLines::simDefaults()
{
    BaseUnitSimOptions options;
    const ParseResult result
        = BaseUnitSimCommandLine::parse(withProgram("baseunit-sim", {}), &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.listen.address, QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(options.listen.port, quint16(1147));
    QVERIFY(!options.listen.exitAfterMs);
    QCOMPARE(options.initAcks.size(), 1);
    QVERIFY(options.initAcks.at(0).answer);
    QCOMPARE(options.initAcks.at(0).code, quint16(0));
    QCOMPARE(options.initAcks.at(0).delayMs, 0);
    const BaseUnitScript::Faults defaults;
    QCOMPARE(options.faults.silent, defaults.silent);
    QCOMPARE(options.faults.ackHeartbeats, true);
    QCOMPARE(options.faults.closeOnCrcError, true);
    QCOMPARE(options.faults.withholdAcks, 0);
    QCOMPARE(options.faults.ackForm, BaseUnitScript::AckForm::Correct);
    QVERIFY(options.sends.isEmpty());
    QVERIFY(options.repeats.isEmpty());
    QVERIFY(options.scheduledFaults.isEmpty());
    QVERIFY(!options.quiet);
}

void TestBaseUnitCommandLines::simScriptAndSchedule()
{
    BaseUnitSimOptions options;
    const ParseResult result = BaseUnitSimCommandLine::parse(withProgram("baseunit-sim",
                                                                         { "--address",
                                                                           "127.0.0.33",
                                                                           "--port",
                                                                           "0x47b",
                                                                           "--initack",
                                                                           "4:old app",
                                                                           "--initack",
                                                                           "none",
                                                                           "--initack",
                                                                           "0",
                                                                           "--initack-delay",
                                                                           "300",
                                                                           "--ack-delay",
                                                                           "20",
                                                                           "--withhold-acks",
                                                                           "-1",
                                                                           "--wrong-ack",
                                                                           "stream",
                                                                           "--no-heartbeat-ack",
                                                                           "--silent",
                                                                           "--heartbeat",
                                                                           "250",
                                                                           "--keep-on-crc-error",
                                                                           "--send",
                                                                           "100:3:0a0b",
                                                                           "--send",
                                                                           "200:8",
                                                                           "--repeat",
                                                                           "1000:8:0102",
                                                                           "--exit-after",
                                                                           "5000",
                                                                           "--quiet" }),
                                                             &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.listen.address, QHostAddress(QStringLiteral("127.0.0.33")));
    QCOMPARE(options.listen.port, quint16(1147));
    QCOMPARE(options.listen.exitAfterMs, std::optional<int>(5000));

    QCOMPARE(options.initAcks.size(), 3);
    QCOMPARE(options.initAcks.at(0).code, quint16(4));
    QCOMPARE(options.initAcks.at(0).text, QByteArray("old app"));
    QVERIFY(!options.initAcks.at(1).answer);
    QCOMPARE(options.initAcks.at(2).code, quint16(0));
    for (const BaseUnitScript::InitAckReply& reply : options.initAcks)
        QCOMPARE(reply.delayMs, 300);

    QCOMPARE(options.faults.ackDelayMs, 20);
    QCOMPARE(options.faults.withholdAcks, -1);
    QCOMPARE(options.faults.ackForm, BaseUnitScript::AckForm::WrongStream);
    QVERIFY(!options.faults.ackHeartbeats);
    QVERIFY(options.faults.silent);
    QCOMPARE(options.faults.heartbeatIntervalMs, 250);
    QVERIFY(!options.faults.closeOnCrcError);

    QCOMPARE(options.sends.size(), 2);
    QCOMPARE(options.sends.at(0).ms, 100);
    QCOMPARE(options.sends.at(0).msgId, quint8(3));
    QCOMPARE(options.sends.at(0).body, QByteArray::fromHex("0a0b"));
    QCOMPARE(options.sends.at(1).msgId, quint8(8));
    QVERIFY(options.sends.at(1).body.isEmpty());
    QCOMPARE(options.repeats.size(), 1);
    QCOMPARE(options.repeats.at(0).ms, 1000);
    QCOMPARE(options.repeats.at(0).body, QByteArray::fromHex("0102"));
    QVERIFY(options.quiet);
}

void TestBaseUnitCommandLines::simFaults_data()
{
    using Kind = BaseUnitSimOptions::Fault::Kind;
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QByteArray>("body");
    const QByteArray cmd01 = QByteArray::fromHex("01");
    QTest::newRow("bad crc sends CMD 01") << "100:bad-crc" << 100 << Kind::BadCrc << 3 << cmd01;
    QTest::newRow("bad header crc with a message")
        << "0:bad-header-crc:8:0102" << 0 << Kind::BadHeaderCrc << 8 << QByteArray::fromHex("0102");
    QTest::newRow("bytewise with an id only")
        << "50:bytewise:4" << 50 << Kind::Bytewise << 4 << QByteArray();
    QTest::newRow("joined") << "7:joined" << 7 << Kind::Joined << 3 << cmd01;
    QTest::newRow("close") << "1000:close" << 1000 << Kind::Close << 3 << cmd01;
    QTest::newRow("abort") << "1000:abort" << 1000 << Kind::Abort << 3 << cmd01;
    QTest::newRow("refuse") << "0x10:refuse" << 16 << Kind::Refuse << 3 << cmd01;
    QTest::newRow("accept") << "20:accept" << 20 << Kind::Accept << 3 << cmd01;
}

void TestBaseUnitCommandLines::simFaults()
{
    using Kind = BaseUnitSimOptions::Fault::Kind;
    QFETCH(QString, spec);
    QFETCH(int, atMs);
    QFETCH(Kind, kind);
    QFETCH(int, msgId);
    QFETCH(QByteArray, body);
    BaseUnitSimOptions options;
    QVERIFY(
        BaseUnitSimCommandLine::parse(withProgram("baseunit-sim", { "--fault", spec }), &options)
            .isRun());
    QCOMPARE(options.scheduledFaults.size(), 1);
    const BaseUnitSimOptions::Fault& fault = options.scheduledFaults.at(0);
    QCOMPARE(fault.atMs, atMs);
    QCOMPARE(fault.kind, kind);
    QCOMPARE(int(fault.msgId), msgId);
    QCOMPARE(fault.body, body);
}

void TestBaseUnitCommandLines::simRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList { "--loud" } << 1 << "baseunit-sim: Unknown option 'loud'.";
    QTest::newRow("missing value")
        << QStringList { "--send" } << 1 << "baseunit-sim: Missing value after '--send'.";
    QTest::newRow("base unit's real address")
        << QStringList { "--address", "192.168.32.1" } << 2
        << "baseunit-sim: address 192.168.32.1 refused: only 127.0.0.0/8 is served";
    QTest::newRow("not an address") << QStringList { "--address", "base-unit" } << 2
                                    << "baseunit-sim: address base-unit refused: only "
                                       "127.0.0.0/8 is served";
    QTest::newRow("port too large")
        << QStringList { "--port", "70000" } << 2 << "baseunit-sim: --port takes 0 to 65535";
    QTest::newRow("negative initack delay") << QStringList { "--initack-delay", "-1" } << 2
                                            << "baseunit-sim: --initack-delay takes a number >= 0";
    QTest::newRow("negative ack delay") << QStringList { "--ack-delay", "-5" } << 2
                                        << "baseunit-sim: --ack-delay takes a number >= 0";
    QTest::newRow("withhold below -1") << QStringList { "--withhold-acks", "-2" } << 2
                                       << "baseunit-sim: --withhold-acks takes a number >= -1";
    QTest::newRow("heartbeat not a number") << QStringList { "--heartbeat", "often" } << 2
                                            << "baseunit-sim: --heartbeat takes a number >= 0";
    QTest::newRow("bad wrong-ack") << QStringList { "--wrong-ack", "size" } << 2
                                   << "baseunit-sim: --wrong-ack takes msgid or stream";
    QTest::newRow("bad initack") << QStringList { "--initack", "x" } << 2
                                 << "baseunit-sim: bad --initack x";
    QTest::newRow("send without an id")
        << QStringList { "--send", "100" } << 2 << "baseunit-sim: bad --send 100";
    QTest::newRow("send with id 256")
        << QStringList { "--send", "100:256" } << 2 << "baseunit-sim: bad --send 100:256";
    QTest::newRow("repeat every 0 ms")
        << QStringList { "--repeat", "0:8" } << 2 << "baseunit-sim: bad --repeat 0:8";
    QTest::newRow("unknown fault")
        << QStringList { "--fault", "100:explode" } << 2 << "baseunit-sim: bad --fault 100:explode";
    QTest::newRow("fault without a time")
        << QStringList { "--fault", "bad-crc" } << 2 << "baseunit-sim: bad --fault bad-crc";
    QTest::newRow("fault with a bad message id")
        << QStringList { "--fault", "1:bad-crc:x" } << 2 << "baseunit-sim: bad --fault 1:bad-crc:x";
    QTest::newRow("exit-after negative")
        << QStringList { "--exit-after", "-1" } << 2 << "baseunit-sim: --exit-after takes ms";
}

void TestBaseUnitCommandLines::simRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    BaseUnitSimOptions options;
    options.quiet = true;
    const ParseResult result
        = BaseUnitSimCommandLine::parse(withProgram("baseunit-sim", arguments), &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, exitCode);
    // A refusal leaves the options as they were.
    QVERIFY(options.quiet);
}

void TestBaseUnitCommandLines::simHelp()
{
    BaseUnitSimOptions options;
    const ParseResult result
        = BaseUnitSimCommandLine::parse(withProgram("baseunit-sim", { "--help" }), &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Help);
    QVERIFY(result.message.contains(QStringLiteral("--keep-on-crc-error")));
    QVERIFY(result.message.contains(QStringLiteral("bad-header-crc")));
}

void TestBaseUnitCommandLines::libraryOptions()
{
    LibrarySimOptions options;
    QVERIFY(
        LibrarySimCommandLine::parse(withProgram("baseunit-sim-library", {}), &options).isRun());
    QCOMPARE(options.listen.port, quint16(1147));
    QCOMPARE(options.initAckCode, quint16(0));
    QVERIFY(options.initAckText.isEmpty());

    const ParseResult result = LibrarySimCommandLine::parse(
        withProgram("baseunit-sim-library",
                    { "--address", "127.0.0.9", "--port", "0", "--initack", "3:not ready", "--send",
                      "50:4:aa", "--send", "60:3", "--exit-after", "900" }),
        &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.listen.address, QHostAddress(QStringLiteral("127.0.0.9")));
    QCOMPARE(options.listen.port, quint16(0));
    QCOMPARE(options.listen.exitAfterMs, std::optional<int>(900));
    QCOMPARE(options.initAckCode, quint16(3));
    QCOMPARE(options.initAckText, QByteArray("not ready"));
    QCOMPARE(options.sends.size(), 2);
    QCOMPARE(options.sends.at(0).ms, 50);
    QCOMPARE(options.sends.at(0).msgId, quint8(4));
    QCOMPARE(options.sends.at(0).body, QByteArray::fromHex("aa"));
    QCOMPARE(options.sends.at(1).msgId, quint8(3));
}

void TestBaseUnitCommandLines::libraryRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList { "--fault", "1:close" } << 1
                                    << "baseunit-sim-library: Unknown option 'fault'.";
    QTest::newRow("any address") << QStringList { "--address", "0.0.0.0" } << 2
                                 << "baseunit-sim-library: address 0.0.0.0 refused: only "
                                    "127.0.0.0/8 is served";
    QTest::newRow("initack code above 65535")
        << QStringList { "--initack", "65536" } << 2 << "baseunit-sim-library: bad --initack 65536";
    QTest::newRow("initack without a code")
        << QStringList { "--initack", ":text" } << 2 << "baseunit-sim-library: bad --initack :text";
    QTest::newRow("send with too many fields") << QStringList { "--send", "1:2:aa:bb" } << 2
                                               << "baseunit-sim-library: bad --send 1:2:aa:bb";
    QTest::newRow("exit-after not a number") << QStringList { "--exit-after", "soon" } << 2
                                             << "baseunit-sim-library: --exit-after takes ms";
}

void TestBaseUnitCommandLines::libraryRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    LibrarySimOptions options;
    options.initAckCode = 7;
    const ParseResult result
        = LibrarySimCommandLine::parse(withProgram("baseunit-sim-library", arguments), &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(options.initAckCode, quint16(7));
}

void TestBaseUnitCommandLines::pairingOptions()
{
    QTemporaryDir offered;
    QVERIFY(offered.isValid());
    const QString app = offered.path() + QStringLiteral("/craneapp");
    QVERIFY(QDir().mkpath(app));
    PairingSimOptions options;
    QVERIFY(PairingSimCommandLine::parse(withProgram("pairing-sim", {}), &options).isRun());
    QCOMPARE(options.listen.port, quint16(9123));
    QVERIFY(options.offers.isEmpty());

    const ParseResult result = PairingSimCommandLine::parse(
        withProgram("pairing-sim",
                    { "--offer", app, "--offer", app + ":system:3.1:Crane", "--fault", "split:5:20",
                      "--fault", "hostile:dotdot", "--fault", "wrong-checksum", "--fault",
                      "cut-archive", "--quiet" }),
        &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.offers.size(), 2);
    QCOMPARE(options.offers.at(0).directory, app);
    QCOMPARE(options.offers.at(0).offer.pairAppPath, QStringLiteral("craneapp"));
    QCOMPARE(options.offers.at(0).offer.type, QStringLiteral("user"));
    QCOMPARE(options.offers.at(0).offer.version, QStringLiteral("1.0.0"));
    QCOMPARE(options.offers.at(0).offer.name, QStringLiteral("craneapp"));
    QCOMPARE(options.offers.at(1).offer.type, QStringLiteral("system"));
    QCOMPARE(options.offers.at(1).offer.version, QStringLiteral("3.1"));
    QCOMPARE(options.offers.at(1).offer.name, QStringLiteral("Crane"));
    QCOMPARE(options.faults.chunkBytes, 5);
    QCOMPARE(options.faults.intervalMs, 20);
    QCOMPARE(options.faults.hostileKind, QByteArray("dotdot"));
    QVERIFY(options.faults.wrongChecksum);
    QVERIFY(options.faults.cutArchive);
    QVERIFY(options.quiet);
}

void TestBaseUnitCommandLines::pairingRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("base unit's real address")
        << QStringList { "--address", "192.168.32.1" }
        << "pairing-sim: address 192.168.32.1 refused: only 127.0.0.0/8 is served";
    QTest::newRow("offer of a missing directory")
        << QStringList { "--offer", "/no/such/dir" } << "pairing-sim: bad --offer /no/such/dir";
    QTest::newRow("unknown fault")
        << QStringList { "--fault", "explode" } << "pairing-sim: bad --fault explode";
    QTest::newRow("unknown hostile kind")
        << QStringList { "--fault", "hostile:nice" } << "pairing-sim: bad --fault hostile:nice";
    QTest::newRow("split into no bytes")
        << QStringList { "--fault", "split:0" } << "pairing-sim: bad --fault split:0";
}

void TestBaseUnitCommandLines::pairingRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    PairingSimOptions options;
    const ParseResult result
        = PairingSimCommandLine::parse(withProgram("pairing-sim", arguments), &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, 2);
}

ORVANE_TEST_MAIN(TestBaseUnitCommandLines)
#include "tst_baseunitcommandlines.moc"
