// The program pairing-sim from the outside: its refusal of addresses beyond
// loopback and of bad options, a list and an application over a raw socket,
// a scripted fault and its request log.
#include "testenv.h"
#include "testmain.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = 20000;
const QString Address = QStringLiteral("127.0.0.34");

// The protocol's bytes, written here by hand once more.
QByteArray utf16String(const QString& text)
{
    QByteArray bytes;
    const quint32 length = quint32(text.size() * 2);
    bytes.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    for (const QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode()));
    return bytes;
}

bool start(QProcess* process, const QStringList& arguments)
{
    process->start(QStringLiteral(PAIRING_SIM_PROGRAM),
                   QStringList { "--address", Address, "--port", "9123" } + arguments);
    if (!process->waitForStarted(WaitMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!process->peek(4096).contains("listening on") && timer.elapsed() < WaitMs)
        process->waitForReadyRead(100);
    return process->peek(4096).contains("listening on 127.0.0.34:9123");
}

// Sends a request and reads until `until` says the reply is in.
QByteArray ask(QTcpSocket* socket, const QByteArray& request, int atLeast)
{
    socket->write(request);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (reply.size() < atLeast && timer.elapsed() < WaitMs) {
        if (socket->waitForReadyRead(100))
            reply += socket->readAll();
    }
    return reply;
}

} // namespace

class TestPairingSimProgram : public QObject
{
    Q_OBJECT
private slots:
    void refuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("base unit's real address") << QStringList { "--address", "192.168.32.1" }
                                                  << QByteArray("only 127.0.0.0/8 is served");
        QTest::newRow("any address")
            << QStringList { "--address", "0.0.0.0" } << QByteArray("only 127.0.0.0/8");
        QTest::newRow("missing directory")
            << QStringList { "--offer", "/no/such/dir" } << QByteArray("bad --offer");
        QTest::newRow("unknown fault")
            << QStringList { "--fault", "explode" } << QByteArray("bad --fault");
        QTest::newRow("unknown hostile archive")
            << QStringList { "--fault", "hostile:nice" } << QByteArray("bad --fault");
    }

    void refuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        QProcess process;
        process.start(QStringLiteral(PAIRING_SIM_PROGRAM),
                      arguments + QStringList { "--exit-after", "100" });
        QVERIFY(process.waitForFinished(WaitMs));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains(message));
        QVERIFY(!process.readAllStandardOutput().contains("listening"));
    }

    void servesListAndApplication()
    {
        const QString app = TestEnv::deviceRoot() + "/served/Crane";
        QVERIFY(TestEnv::writeFile(app + "/config/app.csv", "tag;label;value\n"));
        QProcess process;
        QVERIFY(start(&process, { "--offer", app + ":system:3.1" }));
        QTcpSocket socket;
        socket.connectToHost(Address, 9123);
        QVERIFY(socket.waitForConnected(WaitMs));

        const QByteArray list = ask(&socket, utf16String("getAppList"), 22);
        QVERIFY(list.startsWith(utf16String("appList")));
        QVERIFY(list.contains(utf16String("Crane")));
        QVERIFY(list.contains(utf16String("system")));
        QVERIFY(list.contains(utf16String("3.1")));

        socket.readAll();
        const QByteArray request
            = utf16String("getApp") + QByteArray("\x00\x07", 2) + utf16String("Crane");
        QByteArray reply = ask(&socket, request, 10240);
        QVERIFY(reply.startsWith(utf16String("app")));
        // The archive is the last field: tar's 10240-byte record.
        const QByteArray archive = reply.right(10240);
        const QByteArray digest
            = QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex();
        QVERIFY(reply.contains(utf16String(QString::fromLatin1(digest) + "  -")));
        QVERIFY(reply.contains(utf16String("Crane")));
        QTRY_VERIFY_WITH_TIMEOUT(
            process.peek(65536).contains("getApp ruId 7 path \"Crane\" from 127.0.0.1"), WaitMs);
        process.terminate();
        QVERIFY(process.waitForFinished(WaitMs));
    }

    void scriptedUnknownType()
    {
        const QString app = TestEnv::deviceRoot() + "/served/Crane";
        QVERIFY(TestEnv::writeFile(app + "/config/app.csv", "tag;label;value\n"));
        QProcess process;
        QVERIFY(start(&process, { "--offer", app, "--fault", "unknown-type", "--quiet" }));
        QTcpSocket socket;
        socket.connectToHost(Address, 9123);
        QVERIFY(socket.waitForConnected(WaitMs));
        QVERIFY(ask(&socket, utf16String("getAppList"), 18).startsWith(utf16String("appInfo")));
        process.terminate();
        QVERIFY(process.waitForFinished(WaitMs));
    }
};

ORVANE_TEST_MAIN(TestPairingSimProgram)
#include "tst_pairingsimprogram.moc"
