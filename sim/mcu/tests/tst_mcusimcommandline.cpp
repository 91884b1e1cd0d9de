/*
 * Feeds literal arguments to mcusim's command line parser, and single lines to the parser for its
 * commands file, and checks the structures they fill. The option tests go through one helper that
 * supplies the program name and the environment's device root, and they end in a run, a help text
 * or a refusal with a message and exit code. The refusal table also checks that a refused command
 * line leaves the caller's root alone. The commands file table expects a command, a skip or a
 * refusal for a line, and compares just the fields that belong to the command's kind.
 */
#include "mcusimcommandline.h"
#include "testmain.h"

#include <QtTest>

using SimCommandLine::ParseResult;

// Qt Test carries column values in QVariant, so these two enums need a metatype before
// commandLines_data uses them in addColumn. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(McuSimCommandLine::CommandLine)
Q_DECLARE_METATYPE(McuSimOptions::Command::Kind)

namespace {
const QString EnvironmentRoot = QStringLiteral("/tmp/env-root");

// The parser expects a full argument list with the program name first, so { "--help" } is passed
// on as { "mcusim", "--help" }. The environment's root is a plain parameter here; a test passes
// QString() to act as if none were set.
ParseResult parse(const QStringList& arguments, McuSimOptions* options,
                  const QString& environmentRoot = EnvironmentRoot)
{
    return McuSimCommandLine::parse(QStringList(QStringLiteral("mcusim")) + arguments,
                                    environmentRoot, options);
}
} // namespace

// mcusim's command line, read without starting anything: what each option
// becomes, and a row for each way an option is refused.
class TestMcuSimCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void rootComesFromTheOptionBeforeTheEnvironment();
    void linkAndSchedule();
    void firmware();
    void help();
    void refusals_data();
    void refusals();
    void commandsFile();
    void commandLines_data();
    void commandLines();
};

void TestMcuSimCommandLine::defaults()
{
    McuSimOptions options;
    const ParseResult result = parse({}, &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.root, EnvironmentRoot);
    QCOMPARE(options.faults.silent, false);
    QCOMPARE(options.faults.startDelayMs, 0);
    QCOMPARE(options.faults.dropAcks, 0);
    QVERIFY(!options.quiet);
    QVERIFY(options.echoServices.isEmpty());
    QVERIFY(!options.withholdRequests);
    QVERIFY(options.injections.isEmpty());
    // The exit time is an optional, so leaving the option out stays distinct from giving 0.
    QVERIFY(!options.exitAfterMs);
    QVERIFY(options.firmwareDir.isEmpty());
}

void TestMcuSimCommandLine::rootComesFromTheOptionBeforeTheEnvironment()
{
    McuSimOptions options;
    // The helper's default environment root is present in this call too, so getting /tmp/given
    // shows that the option wins over it.
    QVERIFY(parse({ "--root", "/tmp/given" }, &options).isRun());
    QCOMPARE(options.root, QStringLiteral("/tmp/given"));
    // With no environment root the option alone is enough for a run. The refusal rows cover the
    // case where both are missing.
    QVERIFY(parse({ "--root", "/tmp/given" }, &options, QString()).isRun());
    QCOMPARE(options.root, QStringLiteral("/tmp/given"));
}

void TestMcuSimCommandLine::linkAndSchedule()
{
    McuSimOptions options;
    // The timed options share one shape: milliseconds up to the first colon, then fields that
    // depend on the option. Giving them together also shows that they can be combined in one run.
    const ParseResult result = parse({ "--silent",
                                       "--start-delay",
                                       "200",
                                       "--ack-delay",
                                       "0x10",
                                       "--drop-acks",
                                       "-1",
                                       "--echo",
                                       "3",
                                       "--echo",
                                       "255",
                                       "--withhold-requests",
                                       "-1",
                                       "--at",
                                       "100:bad-crc",
                                       "--at",
                                       "150:unknown-service:9:0102",
                                       "--send",
                                       "300:4:1:aabb",
                                       "--notify",
                                       "50:7:1:2:2:Oil: low",
                                       "--withdraw",
                                       "60:7",
                                       "--tunnel-frame",
                                       "70:c0ffee",
                                       "--forward",
                                       "80:0102",
                                       "--exit-after",
                                       "5000",
                                       "--quiet" },
                                     &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QVERIFY(options.faults.silent);
    QCOMPARE(options.faults.startDelayMs, 200);
    // Numbers may be written in hexadecimal: 0x10 is 16.
    QCOMPARE(options.faults.ackDelayMs, 16);
    // -1 is accepted here and for --withhold-requests, although the delays refuse negative
    // numbers.
    QCOMPARE(options.faults.dropAcks, -1);
    // A repeated option adds to its list in the order given. 255 is the largest id that fits the
    // quint8 element.
    QCOMPARE(options.echoServices, QVector<quint8>({ 3, 255 }));
    QCOMPARE(options.withholdRequests, std::optional<int>(-1));
    QCOMPARE(options.injections.size(), 2);
    QCOMPARE(options.injections.at(0).atMs, 100);
    QCOMPARE(options.injections.at(0).kind, McuSimulator::Injection::BadCrc);
    // "100:bad-crc" names neither a service nor a payload, so the parser fills in service 1 and
    // the single byte 5A.
    QCOMPARE(options.injections.at(0).serviceId, quint8(1));
    QCOMPARE(options.injections.at(0).payload, QByteArray("\x5A"));
    QCOMPARE(options.injections.at(1).kind, McuSimulator::Injection::UnknownService);
    // In "150:unknown-service:9:0102" the optional third and fourth fields replace those defaults:
    // service 9, and the payload as hex digits, two bytes here.
    QCOMPARE(options.injections.at(1).serviceId, quint8(9));
    QCOMPARE(options.injections.at(1).payload, QByteArray::fromHex("0102"));
    QCOMPARE(options.sends.size(), 1);
    QCOMPARE(options.sends.at(0).atMs, 300);
    // The order in "300:4:1:aabb" is time, service, class, payload. Swapping service and class
    // would still parse, so the two differ in this row.
    QCOMPARE(options.sends.at(0).serviceId, quint8(4));
    QCOMPARE(options.sends.at(0).messageClass, quint8(1));
    QCOMPARE(options.sends.at(0).payload, QByteArray::fromHex("aabb"));
    QCOMPARE(options.notifications.size(), 1);
    // This reference points into the options' list, so it must not be used after options is parsed
    // into again.
    const McuNotificationService::Notification& notification
        = options.notifications.at(0).notification;
    QCOMPARE(options.notifications.at(0).atMs, 50);
    QCOMPARE(notification.reference, quint16(7));
    QCOMPARE(notification.kind, quint16(1));
    QCOMPARE(notification.target, quint8(2));
    QCOMPARE(notification.severity, quint8(2));
    // "50:7:1:2:2:Oil: low" is split at its first five colons and the rest is text, so the colon
    // after "Oil" survives. The text is stored in the form textOf gives, not as the plain string.
    QCOMPARE(notification.text, McuNotificationService::textOf(QStringLiteral("Oil: low")));
    QCOMPARE(options.withdrawals.size(), 1);
    QCOMPARE(options.withdrawals.at(0).reference, quint16(7));
    QCOMPARE(options.tunnelFrames.size(), 1);
    QCOMPARE(options.tunnelFrames.at(0).bytes, QByteArray::fromHex("c0ffee"));
    QCOMPARE(options.forwards.size(), 1);
    QCOMPARE(options.forwards.at(0).atMs, 80);
    QCOMPARE(options.exitAfterMs, std::optional<int>(5000));
    QVERIFY(options.quiet);
}

void TestMcuSimCommandLine::firmware()
{
    McuSimOptions options;
    // --firmware has to be among these arguments: the refusal rows show --select and --ask-key
    // turned down without it.
    const ParseResult result = parse({ "--firmware",
                                       "/tmp/Applications",
                                       "--select",
                                       "fail",
                                       "--arm",
                                       "silent",
                                       "--reset-ack-after",
                                       "600",
                                       "--image-period",
                                       "100",
                                       "--ignore-requests",
                                       "2",
                                       "--set",
                                       "joystick_01=-50",
                                       "--set",
                                       "ru_identity=0x201",
                                       "--answer",
                                       "BUID=01020304",
                                       "--state-at",
                                       "1000:4",
                                       "--shutdown-at",
                                       "2000",
                                       "--restart-at",
                                       "3000",
                                       "--ask-key",
                                       "400:GFBM" },
                                     &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.firmwareDir, QStringLiteral("/tmp/Applications"));
    // The words ok, fail and silent map to a Reply held in an optional, so a reply that was not
    // chosen can be told from Reply::Ok.
    QCOMPARE(options.selectReply,
             std::optional<McuSystemEventService::Reply>(McuSystemEventService::Reply::Fail));
    QCOMPARE(options.armReply,
             std::optional<McuSystemEventService::Reply>(McuSystemEventService::Reply::Silent));
    QCOMPARE(options.resetAckAfterMs, std::optional<int>(600));
    QCOMPARE(options.imagePeriodMs, std::optional<int>(100));
    QCOMPARE(options.ignoreRequests, std::optional<int>(2));
    QCOMPARE(options.fieldValues.size(), 2);
    QCOMPARE(options.fieldValues.at(0).name, QStringLiteral("joystick_01"));
    // The text before the equals sign is the name and the rest a signed number, in decimal or
    // hexadecimal: -50 here, and 0x201 = 2 * 256 + 1 = 513 below.
    QCOMPARE(options.fieldValues.at(0).value, qlonglong(-50));
    QCOMPARE(options.fieldValues.at(1).value, qlonglong(513));
    QCOMPARE(options.answers.size(), 1);
    QCOMPARE(options.answers.at(0).name, QStringLiteral("BUID"));
    // Unlike --set, the value of --answer is a run of hex digits, not a number: 01020304 becomes
    // four bytes in the order written.
    QCOMPARE(options.answers.at(0).value, QByteArray::fromHex("01020304"));
    QCOMPARE(options.states.size(), 1);
    QCOMPARE(options.states.at(0).atMs, 1000);
    QCOMPARE(options.states.at(0).state, quint8(4));
    QCOMPARE(options.shutdownAtMs, std::optional<int>(2000));
    QCOMPARE(options.restartAtMs, std::optional<int>(3000));
    QCOMPARE(options.keyRequests.size(), 1);
    QCOMPARE(options.keyRequests.at(0).atMs, 400);
    QCOMPARE(options.keyRequests.at(0).name, QStringLiteral("GFBM"));
}

void TestMcuSimCommandLine::help()
{
    McuSimOptions options;
    const ParseResult result = parse({ "--help" }, &options);
    // Help is an outcome of its own, neither a run nor a refusal, and its text comes back in the
    // message for the caller to print.
    QCOMPARE(result.outcome, ParseResult::Outcome::Help);
    QVERIFY(result.message.contains(QStringLiteral("--tunnel-frame")));
}

void TestMcuSimCommandLine::refusals_data()
{
    // The message is compared in full, so rewording one in the parser means changing its row here.
    // Exit code 1 goes with the first two rows, where the option syntax itself is wrong; the
    // remaining rows, where a value or a combination is refused, expect 2.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environmentRoot");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString root = EnvironmentRoot;
    // Put in front of the firmware options so that a row is refused for its bad value and not for
    // a missing --firmware.
    const QStringList fw { "--firmware", "/tmp/Applications" };

    QTest::newRow("unknown option")
        << QStringList { "--loud" } << root << 1 << "mcusim: Unknown option 'loud'.";
    QTest::newRow("missing value")
        << QStringList { "--at" } << root << 1 << "mcusim: Missing value after '--at'.";
    QTest::newRow("no device root") << QStringList {} << QString() << 2
                                    << "mcusim: no device root: give --root or set "
                                       "ORVANE_DEVICE_ROOT";
    // An empty --root counts as not given: the message is the same as without the option.
    QTest::newRow("empty --root and no environment")
        << QStringList { "--root", "" } << QString() << 2
        << "mcusim: no device root: give --root or set ORVANE_DEVICE_ROOT";
    QTest::newRow("negative start delay") << QStringList { "--start-delay", "-1" } << root << 2
                                          << "mcusim: delays are milliseconds >= 0";
    // Text that is no number gets the same message as a negative one.
    QTest::newRow("ack delay not a number") << QStringList { "--ack-delay", "soon" } << root << 2
                                            << "mcusim: delays are milliseconds >= 0";
    // One below the lowest accepted value, -1.
    QTest::newRow("drop-acks below -1") << QStringList { "--drop-acks", "-2" } << root << 2
                                        << "mcusim: --drop-acks takes a count or -1";
    QTest::newRow("withhold-requests not a count")
        << QStringList { "--withhold-requests", "many" } << root << 2
        << "mcusim: --withhold-requests takes a count or -1";
    // The first id past the quint8 range; unchecked, it would wrap to 0. The accepted 255 is in
    // linkAndSchedule.
    QTest::newRow("echo id above 255")
        << QStringList { "--echo", "256" } << root << 2 << "mcusim: bad service id 256";
    QTest::newRow("at without a kind")
        << QStringList { "--at", "100" } << root << 2 << "mcusim: bad --at 100";
    QTest::newRow("at with an unknown kind")
        << QStringList { "--at", "100:explode" } << root << 2 << "mcusim: bad --at 100:explode";
    QTest::newRow("at with service 256")
        << QStringList { "--at", "100:good:256" } << root << 2 << "mcusim: bad --at 100:good:256";
    // The first --at is valid, so this shows that later ones are checked too and that the message
    // quotes the one at fault.
    QTest::newRow("second at bad") << QStringList { "--at", "1:good", "--at", "x:good" } << root
                                   << 2 << "mcusim: bad --at x:good";
    // A send needs at least time, service and class.
    QTest::newRow("send without a class")
        << QStringList { "--send", "100:1" } << root << 2 << "mcusim: bad --send 100:1";
    QTest::newRow("send with class 4")
        << QStringList { "--send", "100:1:4" } << root << 2 << "mcusim: bad --send 100:1:4";
    // A notification needs time, reference, kind, target and severity before the optional text.
    // Four fields leave the severity out.
    QTest::newRow("notify with four fields")
        << QStringList { "--notify", "1:2:3:4" } << root << 2 << "mcusim: bad --notify 1:2:3:4";
    // The fields have the right number here, but 65536 is one more than the quint16 reference
    // holds.
    QTest::newRow("notify with reference 65536")
        << QStringList { "--notify", "1:65536:1:2:1" } << root << 2
        << "mcusim: bad --notify 1:65536:1:2:1";
    QTest::newRow("notify with severity 256") << QStringList { "--notify", "1:1:1:2:256" } << root
                                              << 2 << "mcusim: bad --notify 1:1:1:2:256";
    // A withdrawal is a time and a reference and nothing more, so a third field is refused instead
    // of ignored.
    QTest::newRow("withdraw with a text")
        << QStringList { "--withdraw", "1:2:x" } << root << 2 << "mcusim: bad --withdraw 1:2:x";
    // The colon is there but no bytes follow it: an empty frame is refused, not scheduled.
    QTest::newRow("tunnel-frame without bytes") << QStringList { "--tunnel-frame", "100:" } << root
                                                << 2 << "mcusim: bad --tunnel-frame 100:";
    // Without a colon the value cannot be split into a time and bytes, even though 0102 would be
    // valid hex.
    QTest::newRow("forward without a time")
        << QStringList { "--forward", "0102" } << root << 2 << "mcusim: bad --forward 0102";
    QTest::newRow("exit-after negative")
        << QStringList { "--exit-after", "-5" } << root << 2 << "mcusim: --exit-after takes ms";
    // No fw in this row or the next, since the missing --firmware is what gets refused. The value
    // ok is itself valid.
    QTest::newRow("select without firmware")
        << QStringList { "--select", "ok" } << root << 2 << "mcusim: --select needs --firmware";
    QTest::newRow("ask-key without firmware") << QStringList { "--ask-key", "1:GFBM" } << root << 2
                                              << "mcusim: --ask-key needs --firmware";
    QTest::newRow("select maybe") << fw + QStringList { "--select", "maybe" } << root << 2
                                  << "mcusim: --select takes ok, fail or silent";
    QTest::newRow("arm yes") << fw + QStringList { "--arm", "yes" } << root << 2
                             << "mcusim: --arm takes ok, fail or silent";
    QTest::newRow("reset-ack-after negative")
        << fw + QStringList { "--reset-ack-after", "-1" } << root << 2
        << "mcusim: --reset-ack-after takes a number >= 0";
    QTest::newRow("image-period not a number")
        << fw + QStringList { "--image-period", "fast" } << root << 2
        << "mcusim: --image-period takes a number >= 0";
    QTest::newRow("ignore-requests negative")
        << fw + QStringList { "--ignore-requests", "-1" } << root << 2
        << "mcusim: --ignore-requests takes a number >= 0";
    QTest::newRow("set without a value") << fw + QStringList { "--set", "joystick_01" } << root << 2
                                         << "mcusim: bad --set joystick_01";
    // The equals sign is present but the name before it is empty, which differs from the row
    // above, where the sign is missing.
    QTest::newRow("set with no name")
        << fw + QStringList { "--set", "=5" } << root << 2 << "mcusim: bad --set =5";
    QTest::newRow("set not a number") << fw + QStringList { "--set", "joystick_01=left" } << root
                                      << 2 << "mcusim: bad --set joystick_01=left";
    QTest::newRow("answer without a name")
        << fw + QStringList { "--answer", "0102" } << root << 2 << "mcusim: bad --answer 0102";
    // The state is a quint8, so 256 is the first value out of range.
    QTest::newRow("state-at 256") << fw + QStringList { "--state-at", "100:256" } << root << 2
                                  << "mcusim: bad --state-at 100:256";
    QTest::newRow("shutdown-at negative") << fw + QStringList { "--shutdown-at", "-1" } << root << 2
                                          << "mcusim: --shutdown-at takes a number >= 0";
    QTest::newRow("restart-at not a number") << fw + QStringList { "--restart-at", "later" } << root
                                             << 2 << "mcusim: --restart-at takes a number >= 0";
    // The time and the colon are fine; it is the empty name that is refused.
    QTest::newRow("ask-key without a name")
        << fw + QStringList { "--ask-key", "100:" } << root << 2 << "mcusim: bad --ask-key 100:";
}

void TestMcuSimCommandLine::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environmentRoot);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    McuSimOptions options;
    // A marker no row passes as a root. Many rows supply a usable root and fail on a later value,
    // so finding the marker intact shows that the parser does not store the root before it has
    // decided to accept.
    options.root = QStringLiteral("untouched");
    const ParseResult result = parse(arguments, &options, environmentRoot);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(options.root, QStringLiteral("untouched"));
}

void TestMcuSimCommandLine::commandsFile()
{
    McuSimOptions options;
    QVERIFY(parse({}, &options).isRun());
    QVERIFY(options.commandsFile.isEmpty());
    QVERIFY(parse({ "--commands", "/tmp/tour.commands" }, &options).isRun());
    QCOMPARE(options.commandsFile, QStringLiteral("/tmp/tour.commands"));
    // Leaving the option out means no commands file, but giving it an empty path is refused
    // instead of being read as the same thing.
    const ParseResult refused = parse({ "--commands", "" }, &options);
    QCOMPARE(refused.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(refused.message, QStringLiteral("mcusim: --commands takes a file"));
}

// One line of a commands file: what it becomes, or that it is skipped or
// refused. `value` is the field's value, the reference, or the wait.
void TestMcuSimCommandLine::commandLines_data()
{
    using Kind = McuSimOptions::Command::Kind;
    using Outcome = McuSimCommandLine::CommandLine;
    QTest::addColumn<QString>("line");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("set") << "set encoder_value=101" << Outcome::Command << Kind::Set
                         << "encoder_value" << 101LL << QByteArray();
    // Surrounding blanks and the trailing \r are dropped, so a file with CRLF line ends reads the
    // same as one with plain LF.
    QTest::newRow("set negative, spaces around")
        << "  set joystick_01=-50\r" << Outcome::Command << Kind::Set << "joystick_01" << -50LL
        << QByteArray();
    QTest::newRow("set hexadecimal") << "set ru_identity=0x201" << Outcome::Command << Kind::Set
                                     << "ru_identity" << 513LL << QByteArray();
    // Four fields come before the text, not five as in --notify, because a line in the file
    // carries no time. The split stops after the fourth colon, which keeps the one in "Oil: low".
    QTest::newRow("notify with colons in the text")
        << "notify 7:1:2:2:Oil: low" << Outcome::Command << Kind::Notify << QString() << 7LL
        << McuNotificationService::textOf(QStringLiteral("Oil: low"));
    // The text may be left out, and the result then equals textOf for an empty string, so the same
    // encoding step applies.
    QTest::newRow("notify without a text")
        << "notify 9:2:0:0" << Outcome::Command << Kind::Notify << QString() << 9LL
        << McuNotificationService::textOf(QString());
    QTest::newRow("withdraw") << "withdraw 7" << Outcome::Command << Kind::Withdraw << QString()
                              << 7LL << QByteArray();
    QTest::newRow("wait") << "wait 1500" << Outcome::Command << Kind::Wait << QString() << 1500LL
                          << QByteArray();
    // A row has to fill the columns even when no command is expected. In the skipped and refused
    // rows the kind, name, value and text are fillers, and commandLines returns before comparing
    // them.
    QTest::newRow("blank") << "   " << Outcome::Skip << Kind::Set << QString() << 0LL
                           << QByteArray();
    QTest::newRow("comment") << "# the operator picks Bob" << Outcome::Skip << Kind::Set
                             << QString() << 0LL << QByteArray();
    // A verb the parser does not know is refused, not skipped like a blank line or a comment, so a
    // typing mistake shows up.
    QTest::newRow("unknown verb") << "press encoder" << Outcome::Refused << Kind::Set << QString()
                                  << 0LL << QByteArray();
    QTest::newRow("set without a value")
        << "set encoder_value" << Outcome::Refused << Kind::Set << QString() << 0LL << QByteArray();
    QTest::newRow("set with text") << "set encoder_value=up" << Outcome::Refused << Kind::Set
                                   << QString() << 0LL << QByteArray();
    QTest::newRow("notify with three fields")
        << "notify 1:2:3" << Outcome::Refused << Kind::Set << QString() << 0LL << QByteArray();
    // References are quint16, so 65536 must be refused here; a plain cast would turn it into 0.
    QTest::newRow("withdraw reference 65536")
        << "withdraw 65536" << Outcome::Refused << Kind::Set << QString() << 0LL << QByteArray();
    QTest::newRow("withdraw nothing")
        << "withdraw" << Outcome::Refused << Kind::Set << QString() << 0LL << QByteArray();
    QTest::newRow("wait negative")
        << "wait -1" << Outcome::Refused << Kind::Set << QString() << 0LL << QByteArray();
    // Verbs are matched with their case: the same line in lower case would be accepted.
    QTest::newRow("verb only in capitals") << "SET encoder_value=1" << Outcome::Refused << Kind::Set
                                           << QString() << 0LL << QByteArray();
}

void TestMcuSimCommandLine::commandLines()
{
    using Kind = McuSimOptions::Command::Kind;
    QFETCH(QString, line);
    QFETCH(McuSimCommandLine::CommandLine, outcome);
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(qlonglong, value);
    QFETCH(QByteArray, text);

    McuSimOptions::Command command;
    command.waitMs = -7; // left as it was unless a command is read
    QCOMPARE(McuSimCommandLine::parseCommand(line, &command), outcome);
    if (outcome != McuSimCommandLine::CommandLine::Command) {
        // An accepted wait cannot leave -7, since negative waits are refused. Finding it still
        // there shows that a skipped or refused line did not write a wait into the caller's
        // command.
        QCOMPARE(command.waitMs, -7);
        return;
    }
    QCOMPARE(command.kind, kind);
    // The kinds share one Command structure, so just the members of the expected kind are
    // compared. With no default label, a compiler that warns about unhandled enum values points
    // here when a Kind is added.
    switch (kind) {
    case Kind::Set:
        QCOMPARE(command.field.name, name);
        QCOMPARE(command.field.value, value);
        break;
    case Kind::Notify:
        // QCOMPARE wants the same type on both sides, so the narrower reference is widened to the
        // column's qlonglong. Narrowing the expected value instead could hide a wrapped number.
        QCOMPARE(qlonglong(command.notification.reference), value);
        QCOMPARE(command.notification.text, text);
        break;
    case Kind::Withdraw:
        QCOMPARE(qlonglong(command.reference), value);
        break;
    case Kind::Wait:
        QCOMPARE(qlonglong(command.waitMs), value);
        break;
    }
}

// The test class with its Q_OBJECT is declared in a source file, not a header, so the moc output
// has to be included after it for the slots to be found and the program to link.
ORVANE_TEST_MAIN(TestMcuSimCommandLine)
#include "tst_mcusimcommandline.moc"
