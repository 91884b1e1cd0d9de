#include "identitycommandline.h"
#include "testmain.h"

#include <QtTest>

using SimCommandLine::ParseResult;

namespace {
ParseResult parse(const QStringList& arguments, IdentitySimOptions* options)
{
    return IdentityCommandLine::parse(QStringList(QStringLiteral("identity-sim")) + arguments,
                                      options);
}
} // namespace

// identity-sim's command line, read without starting anything.
class TestIdentityCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void everyOption();
    void help();
    void refusals_data();
    void refusals();
    void escapes_data();
    void escapes();
};

void TestIdentityCommandLine::defaults()
{
    IdentitySimOptions options;
    QVERIFY(parse({}, &options).isRun());
    QCOMPARE(options.name, QStringLiteral("orvane_id_server"));
    QVERIFY(options.sends.isEmpty());
    QCOMPARE(options.repeatPeriodMs, 0);
    QVERIFY(options.closeAtMs.isEmpty());
    QCOMPARE(options.exitAfterMs, -1);
    QVERIFY(!options.quiet);
}

void TestIdentityCommandLine::everyOption()
{
    IdentitySimOptions options;
    const ParseResult result
        = parse({ "--name", "other", "--send", "100:ping", "--send", "250:ping\\nping\\n",
                  "--every", "1000:ping", "--close-at", "500", "--close-at", "0x10", "--exit-after",
                  "3000", "--quiet" },
                &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.name, QStringLiteral("other"));
    QCOMPARE(options.sends.size(), 2);
    QCOMPARE(options.sends.at(0).atMs, 100);
    QCOMPARE(options.sends.at(0).text, QByteArray("ping"));
    QCOMPARE(options.sends.at(1).atMs, 250);
    QCOMPARE(options.sends.at(1).text, QByteArray("ping\nping\n"));
    QCOMPARE(options.repeatPeriodMs, 1000);
    QCOMPARE(options.repeatText, QByteArray("ping"));
    QCOMPARE(options.closeAtMs, QVector<int>({ 500, 16 }));
    QCOMPARE(options.exitAfterMs, 3000);
    QVERIFY(options.quiet);
}

void TestIdentityCommandLine::help()
{
    IdentitySimOptions options;
    const ParseResult result = parse({ "--help" }, &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Help);
    QVERIFY(result.message.contains(QStringLiteral("--every")));
}

void TestIdentityCommandLine::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList { "--loud" } << 1 << "identity-sim: Unknown option 'loud'.";
    QTest::newRow("missing value")
        << QStringList { "--send" } << 1 << "identity-sim: Missing value after '--send'.";
    QTest::newRow("empty name") << QStringList { "--name", "" } << 2
                                << "identity-sim: --name takes a plain name";
    QTest::newRow("name with a path")
        << QStringList { "--name", "/tmp/x" } << 2 << "identity-sim: --name takes a plain name";
    QTest::newRow("send without a time")
        << QStringList { "--send", "ping" } << 2 << "identity-sim: bad --send ping";
    QTest::newRow("send with a negative time")
        << QStringList { "--send", "-5:ping" } << 2 << "identity-sim: bad --send -5:ping";
    QTest::newRow("send with no text")
        << QStringList { "--send", "100:" } << 2 << "identity-sim: bad --send 100:";
    QTest::newRow("send with an unknown escape")
        << QStringList { "--send", "100:a\\qb" } << 2 << "identity-sim: bad --send 100:a\\qb";
    QTest::newRow("send ending in a backslash")
        << QStringList { "--send", "100:ping\\" } << 2 << "identity-sim: bad --send 100:ping\\";
    QTest::newRow("second send bad")
        << QStringList { "--send", "1:a", "--send", "x:b" } << 2 << "identity-sim: bad --send x:b";
    QTest::newRow("every zero ms")
        << QStringList { "--every", "0:ping" } << 2 << "identity-sim: bad --every 0:ping";
    QTest::newRow("every without text")
        << QStringList { "--every", "100" } << 2 << "identity-sim: bad --every 100";
    QTest::newRow("close-at not a number")
        << QStringList { "--close-at", "soon" } << 2 << "identity-sim: bad --close-at soon";
    QTest::newRow("exit-after negative")
        << QStringList { "--exit-after", "-1" } << 2 << "identity-sim: --exit-after takes ms";
}

void TestIdentityCommandLine::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    IdentitySimOptions options;
    options.name = QStringLiteral("untouched");
    const ParseResult result = parse(arguments, &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.message, message);
    QCOMPARE(options.name, QStringLiteral("untouched"));
}

void TestIdentityCommandLine::escapes_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "ping" << QByteArray("ping") << "ping";
    QTest::newRow("newline") << "ping\\n" << QByteArray("ping\n") << "ping\\n";
    QTest::newRow("carriage return and tab") << "a\\r\\tb" << QByteArray("a\r\tb") << "a\\r\\tb";
    QTest::newRow("NUL") << "ab\\0cd" << QByteArray("ab\0cd", 5) << "ab\\0cd";
    QTest::newRow("backslash") << "a\\\\n" << QByteArray("a\\n") << "a\\\\n";
    QTest::newRow("UTF-8") << QString::fromUtf8("grüß") << QByteArray("gr\xc3\xbc\xc3\x9f")
                           << QString::fromUtf8("grüß");
}

void TestIdentityCommandLine::escapes()
{
    QFETCH(QString, written);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    QByteArray text;
    QVERIFY(IdentityCommandLine::unescape(written, &text));
    QCOMPARE(text, bytes);
    QCOMPARE(IdentityCommandLine::escape(bytes), logged);
    QCOMPARE(IdentityCommandLine::escape(QByteArray("\x01\x7f", 2)), QStringLiteral("\\x01\\x7f"));
}

ORVANE_TEST_MAIN(TestIdentityCommandLine)
#include "tst_identitycommandline.moc"
