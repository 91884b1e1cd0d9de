// The programs' log queue in a real child process (logqueuechild): lines
// come out whole and in order, a queue that overflows says how many lines it
// dropped, the queue is written out at exit, and a fatal message still
// reaches standard error before the process ends.
#include "logqueue.h"
#include "testmain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {
constexpr int ChildWaitMs = 60000;
const QRegularExpression NumberedLine(QStringLiteral("^thread (\\d+) line (\\d+) \\.+$"));
const QRegularExpression DropLine(QStringLiteral("^Log output too slow: (\\d+) lines dropped$"));

struct ChildRun
{
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QStringList lines; // standard error, line by line
};

ChildRun runChild(const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(LOGQUEUECHILD_PATH), arguments);
    ChildRun run;
    if (!child.waitForFinished(ChildWaitMs))
        return run;
    run.exitStatus = child.exitStatus();
    run.exitCode = child.exitCode();
    run.lines = QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'));
    if (run.lines.last().isEmpty())
        run.lines.removeLast();
    return run;
}

// The line numbers of thread `thread`, in the order they came out.
QList<int> numbers(const QStringList& lines, int thread)
{
    QList<int> found;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = NumberedLine.match(line);
        if (match.hasMatch() && match.captured(1).toInt() == thread)
            found.append(match.captured(2).toInt());
    }
    return found;
}

QList<int> upTo(int count)
{
    QList<int> all;
    for (int i = 0; i < count; ++i)
        all.append(i);
    return all;
}
} // namespace

class TestLogQueue : public QObject
{
    Q_OBJECT
private slots:
    void linesKeepTheirOrder_data();
    void linesKeepTheirOrder();
    void queueWrittenOutAtExit();
    void fullQueueTellsHowManyItDropped();
    void fatalMessageWrittenAtOnce();
    void handlerInstalledBeforeStays();
};

void TestLogQueue::linesKeepTheirOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("lines");
    // Fewer than the queue holds: none may be dropped, however slow the output.
    QTest::newRow("one thread") << 1 << 5000;
    QTest::newRow("eight threads at once") << 8 << 1000;
}

void TestLogQueue::linesKeepTheirOrder()
{
    QFETCH(int, threads);
    QFETCH(int, lines);
    const ChildRun run
        = runChild({ QStringLiteral("order"), QString::number(threads), QString::number(lines) });
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.size(), threads * lines);
    for (int thread = 0; thread < threads; ++thread)
        QCOMPARE(numbers(run.lines, thread), upTo(lines));
}

// Nothing takes the output while the child logs, so most of its lines are
// still queued when main returns.
void TestLogQueue::queueWrittenOutAtExit()
{
    constexpr int Lines = 3000; // about 300 KB: several pipes full
    const ChildRun run = runChild({ QStringLiteral("exit"), QString::number(Lines) });
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(numbers(run.lines, 0), upTo(Lines));
}

// While the output is stalled the small queue fills and lines are dropped.
// The lines come out in order, and where some are missing a line just before
// the gap tells how many; the line logged once the output flows again comes
// out last.
void TestLogQueue::fullQueueTellsHowManyItDropped()
{
    constexpr int Lines = 3000;
    const ChildRun run = runChild({ QStringLiteral("drop"), QString::number(Lines) });
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.last(), QStringLiteral("after the stall"));

    int next = 0; // the number the next line should carry
    int told = 0; // dropped, as the last drop line told
    int dropLines = 0;
    for (const QString& line : run.lines.mid(0, run.lines.size() - 1)) {
        const QRegularExpressionMatch drop = DropLine.match(line);
        if (drop.hasMatch()) {
            QCOMPARE(told, 0); // one line per gap
            told = drop.captured(1).toInt();
            QVERIFY(told > 0);
            ++dropLines;
            continue;
        }
        const QRegularExpressionMatch numbered = NumberedLine.match(line);
        QVERIFY2(numbered.hasMatch(), qPrintable(line));
        QCOMPARE(numbered.captured(2).toInt(), next + told);
        next += told + 1;
        told = 0;
    }
    QCOMPARE(next + told, Lines);
    QVERIFY(dropLines > 0);
}

void TestLogQueue::fatalMessageWrittenAtOnce()
{
    constexpr int Lines = 500;
    const ChildRun run = runChild({ QStringLiteral("fatal"), QString::number(Lines) });
    QCOMPARE(run.exitStatus, QProcess::CrashExit); // Qt aborts after a fatal message
    QCOMPARE(numbers(run.lines, 0), upTo(Lines));
    QCOMPARE(run.lines.last(), QStringLiteral("the last line"));
}

// QtTest's own handler is in place here: the queue leaves it.
void TestLogQueue::handlerInstalledBeforeStays()
{
    QVERIFY(!LogQueue::install());
    QVERIFY(!LogQueue::flush());
}

ORVANE_TEST_MAIN(TestLogQueue)
#include "tst_logqueue.moc"
