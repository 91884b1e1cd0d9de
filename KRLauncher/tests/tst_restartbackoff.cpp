#include "restartbackoff.h"
#include "testmain.h"

#include <QtTest>

// The pause before the dashboard starts again, run by run.
class TestRestartBackoff : public QObject
{
    Q_OBJECT
private slots:
    void pauses_data();
    void pauses();
};

void TestRestartBackoff::pauses_data()
{
    QTest::addColumn<QList<qint64>>("runs"); // how long each run of the dashboard lasted, ms
    QTest::addColumn<QList<int>>("expected"); // the pause after each

    QTest::newRow("a normal run restarts at once")
        << QList<qint64> { 10000, 45000 } << QList<int> { 0, 0 };
    QTest::newRow("quick ends double the pause up to 30 s")
        << QList<qint64> { 0, 100, 9999, 0, 0, 0, 0, 0 }
        << QList<int> { 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000 };
    QTest::newRow("a run under 60 s keeps the pause")
        << QList<qint64> { 0, 0, 59999, 0 } << QList<int> { 1000, 2000, 0, 4000 };
    QTest::newRow("a run of 60 s resets the pause")
        << QList<qint64> { 0, 0, 0, 60000, 0, 0 } << QList<int> { 1000, 2000, 4000, 0, 1000, 2000 };
}

void TestRestartBackoff::pauses()
{
    QFETCH(QList<qint64>, runs);
    QFETCH(QList<int>, expected);
    RestartBackoff backoff;
    QList<int> pauses;
    for (const qint64 ranMs : runs)
        pauses.append(backoff.pauseAfterRun(ranMs));
    QCOMPARE(pauses, expected);
}

ORVANE_TEST_MAIN(TestRestartBackoff)
#include "tst_restartbackoff.moc"
