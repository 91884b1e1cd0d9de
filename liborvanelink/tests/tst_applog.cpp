/*
 * Checks the rotating log by what it leaves on disk: the tests seed numbered files, build a log
 * object over the same directory, write entries and read the files back. Every test starts from an
 * empty directory, so the file numbers of one test cannot disturb the next. Seeded lines carry the
 * number of the file they were first written to, and that shows after a renumbering which old file
 * ended up where. Some tests also look at the messages the log object sends to Qt's own logging.
 */
#include "applog.h"
#include "logcapture.h"
#include "testenv.h"
#include "testmain.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

// The rotating line log: numbered files, a new file after maxLines lines, at
// most maxFiles files, and the tidy-up of the files found at start.
class TestAppLog : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and each data row. The directory is removed
    // first, because log files left by an earlier test would be taken up as existing ones at the
    // next start.
    void init();
    void sevenEntriesInTwoFilesOfThree();
    void restartKeepsTheNewestFiles();
    void restartWithAGapAppendsToTheHighest();
    void numbersWithLeadingZerosAreNotLogFiles();
    void zeroMaxLinesStartsAFileForEveryEntry();
    void fewerThanTwoFilesCountAsTwo_data();
    void fewerThanTwoFilesCountAsTwo();
    void longExistingFileRotatesAtTheFirstEntry();
    void lineFormat();
    void startUpDebugLines();
    void missingDirectoryLosesLinesQuietly();

private:
    QString file(int number) const
    {
        return dir + QStringLiteral("/log_") + QString::number(number);
    }
    // The messages (fourth field) of a log file's lines.
    QStringList messages(int number) const;
    // Writes a file of the given number of lines, each with the message number.index: seed(5, 2)
    // leaves 5.0 and 5.1 in log_5.
    void seed(int number, int lines);
    QStringList logFiles() const;
    QString dir;
};

void TestAppLog::init()
{
    dir = TestEnv::deviceRoot() + QStringLiteral("/logs");
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
}

QStringList TestAppLog::messages(int number) const
{
    QStringList result;
    const QString text = QString::fromUtf8(TestEnv::readFile(file(number)));
    // SkipEmptyParts drops the empty piece after the last newline. Taking the section from field 3
    // to the end keeps a message whole even if it holds semicolons.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result << line.section(QLatin1Char(';'), 3);
    return result;
}

void TestAppLog::seed(int number, int lines)
{
    QByteArray content;
    for (int i = 0; i < lines; ++i)
        content += "2024-01-01T00:00:00;old;ref;" + QByteArray::number(number) + "."
            + QByteArray::number(i) + "\n";
    // A failed QVERIFY returns from seed() alone: the test counts as failed, but its body runs on.
    QVERIFY(TestEnv::writeFile(file(number), content));
}

QStringList TestAppLog::logFiles() const
{
    // Sorted by name, not by number, so log_10 would come before log_2. The expected lists have to
    // be given in this order.
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

void TestAppLog::sevenEntriesInTwoFilesOfThree()
{
    // With three lines per file, entries 1 to 3 go to log_0 and 4 to 6 to log_1. The check after
    // six entries shows that a full last file stays as it is until another entry comes.
    AppLog log(QStringLiteral("log"), dir, 3, 2);
    for (int i = 1; i <= 6; ++i)
        log.write(QStringLiteral("label"), QStringLiteral("ref"), QString::number(i));
    QCOMPARE(messages(0), (QStringList { "1", "2", "3" }));
    QCOMPARE(messages(1), (QStringList { "4", "5", "6" }));
    // The seventh entry finds log_1 full and no further number allowed: the old log_0 goes, log_1
    // becomes log_0, and a new log_1 takes the entry.
    log.write(QStringLiteral("label"), QStringLiteral("ref"), QStringLiteral("7"));
    QCOMPARE(messages(0), (QStringList { "4", "5", "6" }));
    QCOMPARE(messages(1), QStringList { "7" });
    QCOMPARE(logFiles(), (QStringList { "log_0", "log_1" }));
}

void TestAppLog::restartKeepsTheNewestFiles()
{
    for (int n = 0; n <= 7; ++n)
        seed(n, 1);
    {
        // Eight files are found and three allowed, so 0 to 4 are dropped and 5, 6, 7 become 0, 1,
        // 2. The constructor does this by itself, before an entry is written. Entries then
        // continue in the highest file, which has used one of its ten lines.
        AppLog log(QStringLiteral("log"), dir, 10, 3);
        QCOMPARE(logFiles(), (QStringList { "log_0", "log_1", "log_2" }));
        QCOMPARE(messages(0), QStringList { "5.0" });
        QCOMPARE(messages(1), QStringList { "6.0" });
        log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("new"));
    }
    QCOMPARE(messages(2), (QStringList { "7.0", "new" }));
}

void TestAppLog::restartWithAGapAppendsToTheHighest()
{
    seed(0, 1);
    seed(5, 2);
    // The highest number, 5, is within the limit of ten files (0 to 9), so nothing is renamed and
    // the gap stays. New entries go to log_5, not to the free log_1.
    AppLog log(QStringLiteral("log"), dir, 10, 10);
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("new"));
    QCOMPARE(messages(5), (QStringList { "5.0", "5.1", "new" }));
    QCOMPARE(messages(0), QStringList { "0.0" });
    QCOMPARE(logFiles(), (QStringList { "log_0", "log_5" }));
}

void TestAppLog::numbersWithLeadingZerosAreNotLogFiles()
{
    // Three near misses: a number with leading zeros, no number at all, and the prefix in
    // capitals. If log_007 counted as file 7 it would be over the limit and be renumbered; instead
    // the log finds no files and begins with log_0.
    QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/log_007"), "kept\n"));
    QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/log_x"), "kept\n"));
    QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/LOG_3"), "kept\n"));
    LogCapture capture;
    AppLog log(QStringLiteral("log"), dir, 10, 3);
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("first"));
    QVERIFY(capture.contains(QStringLiteral("No files found.")));
    QCOMPARE(messages(0), QStringList { "first" });
    QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/log_007")), QByteArray("kept\n"));
    // Capital letters sort before small ones here, which puts LOG_3 first.
    QCOMPARE(logFiles(), (QStringList { "LOG_3", "log_0", "log_007", "log_x" }));
}

void TestAppLog::zeroMaxLinesStartsAFileForEveryEntry()
{
    // With a limit of 0 even an empty log_0 is full, so the first entry already moves on to log_1.
    // After that each entry drops log_0 and shifts log_1 down.
    AppLog log(QStringLiteral("log"), dir, 0, 2);
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("1"));
    QVERIFY(messages(0).isEmpty());
    QCOMPARE(messages(1), QStringList { "1" });
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("2"));
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("3"));
    QCOMPARE(messages(0), QStringList { "2" });
    QCOMPARE(messages(1), QStringList { "3" });
}

void TestAppLog::fewerThanTwoFilesCountAsTwo_data()
{
    QTest::addColumn<int>("maxFiles");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
}

void TestAppLog::fewerThanTwoFilesCountAsTwo()
{
    QFETCH(int, maxFiles);
    // One line per file makes the number of files visible: entries 3 and 4 both survive only if
    // two files are kept.
    AppLog log(QStringLiteral("log"), dir, 1, quint16(maxFiles));
    for (int i = 1; i <= 4; ++i)
        log.write(QStringLiteral("l"), QStringLiteral("r"), QString::number(i));
    QCOMPARE(logFiles(), (QStringList { "log_0", "log_1" }));
    QCOMPARE(messages(0), QStringList { "3" });
    QCOMPARE(messages(1), QStringList { "4" });
}

void TestAppLog::longExistingFileRotatesAtTheFirstEntry()
{
    seed(0, 5);
    // Five old lines against a limit of three: being full has to mean at least the limit, not
    // exactly the limit, or log_0 would go on growing. The old file keeps its five lines and is
    // not cut.
    AppLog log(QStringLiteral("log"), dir, 3, 4);
    log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("new"));
    QCOMPARE(messages(0).size(), 5);
    QCOMPARE(messages(1), QStringList { "new" });
}

void TestAppLog::lineFormat()
{
    // The stamp has whole seconds, so an entry written at 10:00:05.900 reads back as 10:00:05. The
    // second taken off here and the one at the comparison allow for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    {
        AppLog log(QStringLiteral("log"), dir, 10, 2);
        // Written as a slot, by name, as a connection would.
        QVERIFY(QMetaObject::invokeMethod(&log, "write", Q_ARG(QString, QStringLiteral("Link")),
                                          Q_ARG(QString, QStringLiteral("tags#1")),
                                          Q_ARG(QString, QString::fromUtf8("up  again \xc3\xa9"))));
    }
    const QByteArray content = TestEnv::readFile(file(0));
    QVERIFY(content.endsWith('\n'));
    // The final newline is cut off first, or it would stick to the message. The message holds no
    // semicolon, so exactly four fields are expected.
    const QStringList fields = QString::fromUtf8(content.chopped(1)).split(QLatin1Char(';'));
    QCOMPARE(fields.size(), 4);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                 .match(fields.at(0))
                 .hasMatch(),
             qPrintable(fields.at(0)));
    QVERIFY(QDateTime::fromString(fields.at(0), Qt::ISODate) >= before.addSecs(-1));
    // The double space and the non-ASCII letter have to come through unchanged.
    QCOMPARE(fields.mid(1),
             (QStringList { QStringLiteral("Link"), QStringLiteral("tags#1"),
                            QString::fromUtf8("up  again \xc3\xa9") }));
}

void TestAppLog::startUpDebugLines()
{
    for (int n = 0; n <= 7; ++n)
        seed(n, 1);
    // Started after the seeding, so that the captured lines begin with the constructor's.
    LogCapture capture;
    {
        AppLog log(QStringLiteral("log"), dir, 10, 3);
        log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("m"));
    }
    const QStringList lines = capture.messages(QtDebugMsg);
    const auto quoted = [this](int n) { return QStringLiteral("\"%1\"").arg(file(n)); };
    QStringList expected
        = { QStringLiteral("AppLog::AppLog()"),
            QStringLiteral("Using log file prefix \"%1/log\"").arg(dir),
            QStringLiteral("Searching with pattern \"log_*\""), QStringLiteral("Existing files:") };
    for (int n = 0; n <= 7; ++n)
        expected << QStringLiteral("  ") + file(n);
    // Three files allow ids up to 2 and the highest found is 7, so the numbers drop by 5. The
    // space before the comma and the quotes around paths are part of the compared text, as QDebug
    // writes them.
    expected << QStringLiteral("Max file id should be 2 , highest found is 7")
             << QStringLiteral("Rearranging log files...");
    for (int n = 0; n <= 4; ++n)
        expected << QStringLiteral("Removed ") + quoted(n);
    for (int n = 5; n <= 7; ++n)
        expected << QStringLiteral("Renamed %1  -->  %2").arg(quoted(n), quoted(n - 5));
    // Line count 1 is the seeded line of the former log_7. The inner block has ended, so the
    // destructor's line belongs to the list too.
    expected << QStringLiteral("Using file ") + quoted(2) << QStringLiteral("Line count 1")
             << QStringLiteral("AppLog::write()") << QStringLiteral("AppLog::~AppLog()");
    QCOMPARE(lines, expected);
}

void TestAppLog::missingDirectoryLosesLinesQuietly()
{
    const QString missing = dir + QStringLiteral("/not/there");
    LogCapture capture;
    // Three entries go past both limits, one line per file and two files, although no file can be
    // opened. The log must neither create the directory nor warn.
    AppLog log(QStringLiteral("log"), missing, 1, 2);
    for (int i = 0; i < 3; ++i)
        log.write(QStringLiteral("l"), QStringLiteral("r"), QStringLiteral("lost"));
    QVERIFY(!QDir(missing).exists());
    QVERIFY(capture.messages(QtWarningMsg).isEmpty());
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included at the end,
// after the class is known.
ORVANE_TEST_MAIN(TestAppLog)
#include "tst_applog.moc"
