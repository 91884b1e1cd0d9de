#include "glinkmessages.h"
#include "glinkqueue.h"
#include "testmain.h"

#include <QtTest>

// What the G-link controller's queue keeps while no link is up. Messages are
// written as text: "cmd:1" a command with body "1", "stop" a machine stop,
// "fwd:x" a C-link service forward.
class TestGLinkQueue : public QObject
{
    Q_OBJECT
private slots:
    void addWhileNoLink_data();
    void addWhileNoLink();
    void entryCarriesIdAndBody();
};

namespace {

QByteArray entryOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const QByteArray body = parts.value(1).toLatin1();
    if (parts.at(0) == QLatin1String("stop"))
        return GLinkQueue::entry(GLINK_MSG_ID_M_STOP, body);
    if (parts.at(0) == QLatin1String("fwd"))
        return GLinkQueue::entry(GLINK_MSG_ID_SERVICE_FORWARD, body);
    return GLinkQueue::entry(GLINK_MSG_ID_CMD, body);
}

QVector<QByteArray> entriesOf(const QStringList& texts)
{
    QVector<QByteArray> entries;
    for (const QString& text : texts)
        entries.append(entryOf(text));
    return entries;
}

} // namespace

void TestGLinkQueue::addWhileNoLink_data()
{
    QTest::addColumn<QStringList>("queue");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("an empty queue takes the message")
        << QStringList() << "cmd:1" << QStringList { "cmd:1" };
    QTest::newRow("a newer command replaces an older one")
        << QStringList { "cmd:1" } << "cmd:2" << QStringList { "cmd:2" };
    QTest::newRow("a service forward replaces a command")
        << QStringList { "cmd:1" } << "fwd:x" << QStringList { "fwd:x" };
    QTest::newRow("a machine stop is kept behind a newer command")
        << QStringList { "stop" } << "cmd:2" << QStringList { "stop", "cmd:2" };
    QTest::newRow("a machine stop drops the command before it")
        << QStringList { "cmd:1" } << "stop" << QStringList { "stop" };
    QTest::newRow("a second stop is not queued")
        << QStringList { "stop" } << "stop" << QStringList { "stop" };
    QTest::newRow("a stop waiting keeps only the newest command behind it")
        << QStringList { "stop", "cmd:1" } << "cmd:2" << QStringList { "stop", "cmd:2" };
    QTest::newRow("a second stop drops the command behind the first")
        << QStringList { "stop", "cmd:1" } << "stop" << QStringList { "stop" };
}

void TestGLinkQueue::addWhileNoLink()
{
    QFETCH(QStringList, queue);
    QFETCH(QString, added);
    QFETCH(QStringList, kept);
    QCOMPARE(GLinkQueue::addWhileNoLink(entriesOf(queue), entryOf(added)), entriesOf(kept));
}

void TestGLinkQueue::entryCarriesIdAndBody()
{
    const QByteArray entry = GLinkQueue::entry(GLINK_MSG_ID_CMD, QByteArray("\x01\x02", 2));
    QCOMPARE(GLinkQueue::msgId(entry), quint8(GLINK_MSG_ID_CMD));
    QCOMPARE(GLinkQueue::body(entry), QByteArray("\x01\x02", 2));
    QCOMPARE(GLinkQueue::msgId(QByteArray()), quint8(GLINK_MSG_ID_INVALID));
}

ORVANE_TEST_MAIN(TestGLinkQueue)
#include "tst_glinkqueue.moc"
