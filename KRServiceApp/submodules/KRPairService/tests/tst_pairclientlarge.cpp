// PairClient with large transfers, against the pairing simulator run as a
// program of its own so that only the client is measured: a 200 MiB archive
// streams to its file without growing the program, and an archive of 20,000
// links and 20,000 files is checked and unpacked while the main thread keeps
// answering.
#include "dummyeth0.h"
#include "logcapture.h"
#include "pairclient.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

// Freed blocks that AddressSanitizer holds back would count as resident:
// what is measured is what the client keeps.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}

namespace {

constexpr int WaitMs = 240000;
constexpr qint64 BigArchiveBytes = 200 * 1024 * 1024;
constexpr qint64 FlatGrowthKiB = 32 * 1024;
constexpr int LinkCount = 20000;
constexpr int TickMs = 20;
// The main thread's longest pause allowed between two ticks: above a pause
// of a loaded machine running the suite in parallel (up to half a second
// seen), far below the tens of seconds the check took on the main thread.
constexpr qint64 AnsweringGapMs = 2000;

// Watches the main thread while a transfer runs: the longest gap between
// ticks of a short timer and the highest resident memory seen.
class MainThreadWatch : public QObject
{
public:
    MainThreadWatch()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            longestGapMs = qMax(longestGapMs, sinceTick.restart());
            highestKiB = qMax(highestKiB, TestEnv::residentKiB());
        });
        timer.start(TickMs);
        sinceTick.start();
        highestKiB = TestEnv::residentKiB();
    }

    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    qint64 highestKiB = 0;
};

} // namespace

class TestPairClientLarge : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LogCapture> log;
    QString applications;
    QString served;
    QProcess simulator;
    bool haveEth0 = false;

    // The simulator program offering `directory` as "/base/<name>".
    bool startSimulator(const QString& directory)
    {
        simulator.setProcessChannelMode(QProcess::MergedChannels);
        simulator.start(QStringLiteral(PAIRING_SIM_PROGRAM),
                        { QStringLiteral("--quiet"), QStringLiteral("--offer"),
                          directory + QStringLiteral(":user:1.0:Big") });
        return QTest::qWaitFor(
            [this] {
                return simulator.state() == QProcess::Running
                    && simulator.peek(4096).contains("listening on");
            },
            WaitMs);
    }

    QString systemCommands() const
    {
        return QString::fromUtf8(
            TestEnv::readFile(TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName));
    }

    // Fetches the one offer while `watch` looks on; true once installed.
    bool install(MainThreadWatch* watch)
    {
        PairClient client;
        QSignalSpy listed(&client, &PairClient::applicationListChanged);
        if (!listed.wait(WaitMs) || client.getAppList(QString()).size() != 1)
            return false;
        QSignalSpy restarted(&client, &PairClient::pairRebootStarted);
        QSignalSpy failed(&client, &PairClient::pairFailed);
        watch->longestGapMs = 0;
        watch->sinceTick.restart();
        watch->highestKiB = TestEnv::residentKiB();
        client.pairApp(client.getAppList(QString()).first()->property("pairAppPath").toString(), 5);
        return QTest::qWaitFor([&] { return restarted.count() + failed.count() > 0; }, WaitMs)
            && restarted.count() == 1;
    }

private slots:
    void init()
    {
        log = std::make_unique<LogCapture>();
        haveEth0 = DummyEth0::add(QStringLiteral("127.0.0.2/32"));
        if (!haveEth0)
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        applications = TestEnv::installFixture();
        QVERIFY(!applications.isEmpty());
        QVERIFY(QDir().mkpath(applications + "/KRServiceApp"));
        HostSeam::setProgramDirectory(applications + "/KRServiceApp");
        served = TestEnv::deviceRoot() + "/served";
        QDir(served).removeRecursively();
    }

    void cleanup()
    {
        if (simulator.state() != QProcess::NotRunning) {
            simulator.terminate();
            if (!simulator.waitForFinished(WaitMs))
                simulator.kill();
        }
        if (haveEth0)
            QVERIFY(DummyEth0::remove());
        haveEth0 = false;
        QDir(applications).removeRecursively();
        QDir(served).removeRecursively();
        QFile::remove(TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName);
        HostSeam::setProgramDirectory(QString());
        log.reset();
    }

    void bigArchiveStreamsToItsFile()
    {
        QVERIFY(TestEnv::writeFile(served + "/Big/config/app.csv",
                                   "tag;label;value\nTag;Label;Value\n"));
        QFile big(served + "/Big/data.bin");
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(BigArchiveBytes));
        big.close();
        QVERIFY(startSimulator(served + "/Big"));

        MainThreadWatch watch;
        const qint64 before = TestEnv::residentKiB();
        QVERIFY(install(&watch));
        qInfo("resident memory: %lld KiB before, at most %lld KiB during the install of a %lld MiB "
              "archive; longest main-thread gap %lld ms",
              before, watch.highestKiB, BigArchiveBytes / (1024 * 1024), watch.longestGapMs);
        QVERIFY2(watch.highestKiB - before < FlatGrowthKiB,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(watch.highestKiB - before)));
        QCOMPARE(QFileInfo(applications + "/Big/data.bin").size(), BigArchiveBytes);
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
        // No download or archive file is left beside the applications.
        const QStringList hidden
            = QDir(applications)
                  .entryList({ ".pairdownload-*", "*.tar" }, QDir::Files | QDir::Hidden);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
    }

    void manyLinksKeepTheMainThreadAnswering()
    {
        const QString app = served + "/Big";
        QVERIFY(TestEnv::writeFile(app + "/config/app.csv", "tag;label;value\nTag;Label;Value\n"));
        for (int i = 0; i < LinkCount; ++i) {
            const QString file = QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(TestEnv::writeFile(app + "/" + file, file.toUtf8()));
            QVERIFY(
                QFile::link(file, app + QStringLiteral("/l%1").arg(i, 5, 10, QLatin1Char('0'))));
        }
        QVERIFY(startSimulator(app));

        MainThreadWatch watch;
        QVERIFY(install(&watch));
        qInfo("longest main-thread gap while %d links and %d files were checked and unpacked: %lld "
              "ms",
              LinkCount, LinkCount, watch.longestGapMs);
        QVERIFY2(watch.longestGapMs < AnsweringGapMs,
                 qPrintable(QStringLiteral("%1 ms").arg(watch.longestGapMs)));
        QCOMPARE(QFileInfo(applications + "/Big/l19999").symLinkTarget(),
                 applications + "/Big/f19999");
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
    }
};

ORVANE_TEST_MAIN(TestPairClientLarge)
#include "tst_pairclientlarge.moc"
