#include "system/repeatedwarning.h"
#include "testmain.h"

#include <QtTest>

// The decisions of the warning limiter, on a clock the rows give.
class TestRepeatedWarning : public QObject
{
    Q_OBJECT
private slots:
    void decisions_data();
    void decisions();
    void textsAreFollowedApart();
    void manyTextsKeepTheNewest();
    void textIsWhatQDebugWrites();
};

namespace {
using Action = RepeatedWarning::Action;
constexpr qint64 Period = RepeatedWarning::SummaryPeriodMs;
} // namespace

Q_DECLARE_METATYPE(RepeatedWarning::Action)

void TestRepeatedWarning::decisions_data()
{
    // The same text met at each time (ms); the last one's decision.
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("repeats");

    QTest::newRow("first time: written") << QList<qint64> { 0 } << Action::Write << 0;
    QTest::newRow("repeat at once: counted") << QList<qint64> { 0, 1 } << Action::Count << 0;
    QTest::newRow("repeat just inside the period: counted")
        << QList<qint64> { 0, Period - 1 } << Action::Count << 0;
    QTest::newRow("first repeat after the period, after counted ones: summary")
        << QList<qint64> { 0, 10, 20, Period } << Action::WriteSummary << 3;
    QTest::newRow("quiet for the period: written plainly again")
        << QList<qint64> { 0, Period } << Action::Write << 0;
    QTest::newRow("after a summary, repeats are counted again")
        << QList<qint64> { 0, 10, Period, Period + 10 } << Action::Count << 0;
    QTest::newRow("a second summary no sooner than a period after the first")
        << QList<qint64> { 0, 10, Period, Period + 10, 2 * Period - 1, 2 * Period }
        << Action::WriteSummary << 3;
}

void TestRepeatedWarning::decisions()
{
    QFETCH(QList<qint64>, times);
    QFETCH(Action, action);
    QFETCH(int, repeats);

    RepeatedWarning limiter;
    RepeatedWarning::Decision decision;
    for (qint64 at : times)
        decision = limiter.admit(QStringLiteral("InitAck error 3"), at);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.repeats, repeats);
}

void TestRepeatedWarning::textsAreFollowedApart()
{
    RepeatedWarning limiter;
    QCOMPARE(limiter.admit(QStringLiteral("a"), 0).action, Action::Write);
    QCOMPARE(limiter.admit(QStringLiteral("b"), 1).action, Action::Write);
    QCOMPARE(limiter.admit(QStringLiteral("a"), 2).action, Action::Count);
    const RepeatedWarning::Decision summary = limiter.admit(QStringLiteral("a"), Period + 5);
    QCOMPARE(summary.action, Action::WriteSummary);
    QCOMPARE(summary.repeats, 2);
    QCOMPARE(RepeatedWarning::summaryText(QStringLiteral("a"), summary),
             QStringLiteral("a (2 times in the last 10 s)"));
    QCOMPARE(limiter.admit(QStringLiteral("b"), Period + 6).action, Action::Write);
}

// A flood of different texts (peer addresses, say) keeps a bounded table:
// the newest texts are still limited.
void TestRepeatedWarning::manyTextsKeepTheNewest()
{
    RepeatedWarning limiter;
    const int texts = 10 * RepeatedWarning::MaxTexts;
    for (int i = 0; i < texts; ++i)
        QCOMPARE(limiter.admit(QString::number(i), i).action, Action::Write);
    QCOMPARE(limiter.admit(QString::number(texts - 1), texts).action, Action::Count);
    QCOMPARE(limiter.admit(QString::number(0), texts).action, Action::Write); // forgotten
}

void TestRepeatedWarning::textIsWhatQDebugWrites()
{
    QCOMPARE(RepeatedWarning::text("InitAck error", quint16(3), QStringLiteral("not ready")),
             QStringLiteral("InitAck error 3 \"not ready\""));
}

ORVANE_TEST_MAIN(TestRepeatedWarning)
#include "tst_repeatedwarning.moc"
