// Latency of a machine stop through the whole remote unit: from the moment
// the simulated microcontroller reports the stop (its process image with tag
// `state` 4, written to the pseudo-terminal at once) to the moment the M_STOP
// frame is read by the simulated base unit. The path is the real one: serial
// port and internal-link stack in the service thread, the system event
// service, the G-link controller in its thread and its transport, either TCP
// on loopback or the fallback tunnel back through the microcontroller's
// G-fallback service.
//
// Each run arms the remote (the facade's arm, then the firmware's state 3),
// waits until the link is up, and stops. Over the tunnel the fallback is
// brought up by arming (mode 2) and left again after the stop, as on the unit.
//
// Over TCP three rows are measured:
//   tcp          quiet, the debug lines dropped;
//   tcp+web      wrk loading the REST API's GET "/api/1.0/tags" at 64
//                connections, the debug lines dropped;
//   tcp+web+log  the same load, with every debug line (one per REST request,
//                and the stop path's own) written to standard error through
//                the programs' log queue, as on the unit; run-machinestop.sh
//                sends standard error to a file, as the launcher's output
//                goes on the unit.
// The rows take turns in blocks of BlockRuns stops (the loaded two in
// alternating order), so that the machine's own noise falls on all of them.
// wrk stands for web clients on other machines, so it runs at the lowest
// priority (nice 19): what competes with the stop is the unit's own web
// work, its HTTP handler threads, not a load generator the unit would never
// host. The 99th percentile is the nearest-rank one over all the stops of a
// row (at least 300 by default), not the worst of a few.
//
// Usage: bench_machinestop [--runs N] [--carrier tcp|tunnel|both] [--verbose]
// Runs inside an isolated test environment: bench/run-machinestop.sh.
#include "glinkfacadefixture.h"
#include "logqueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString Address = QStringLiteral("127.31.0.9");
constexpr int StopWaitMs = 10000;
constexpr int DefaultRuns = 300;
constexpr int BlockRuns = 50;
// Goals: a stop's median and quiet 99th percentile, and how much web load
// (with its debug lines written out) may raise the 99th percentile.
constexpr double MedianGoalMs = 1.0;
constexpr double QuietP99GoalMs = 3.0;
constexpr double LoadedP99GoalRatio = 1.5;

bool verbose = false;

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (verbose || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

struct Figures
{
    std::vector<double> ms;
    int failures = 0;
};

// Median and 99th percentile of a row, for comparing rows.
struct Summary
{
    double median = 0;
    double p99 = 0;
};

// The nearest-rank percentile of sorted values: the smallest value that at
// least `q` of them do not exceed.
double percentile(const std::vector<double>& sorted, double q)
{
    const size_t rank = size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

Summary print(const char* carrier, Figures figures)
{
    std::vector<double>& ms = figures.ms;
    if (ms.empty()) {
        std::printf("%-12s no stop arrived (%d failures)\n", carrier, figures.failures);
        return Summary();
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double value : ms)
        sum += value;
    const Summary summary { percentile(ms, 0.5), percentile(ms, 0.99) };
    std::printf("%-12s stops %3zu  median %6.2f ms  mean %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  "
                "min %6.2f ms  worst %6.2f ms%s\n",
                carrier, ms.size(), summary.median, sum / ms.size(), percentile(ms, 0.9),
                summary.p99, ms.front(), ms.back(),
                figures.failures ? qPrintable(QStringLiteral("  (%1 failed)").arg(figures.failures))
                                 : "");
    return summary;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// wrk loading the REST API's GET "/api/1.0/tags" at 64 connections (the
// fixture's application serves it on 127.0.0.1:8080), at nice 19; null when
// wrk cannot run or its load does not start.
QProcess* startWebLoad()
{
    auto* wrk = new QProcess;
    wrk->setProcessChannelMode(QProcess::MergedChannels);
    wrk->start(QStringLiteral("nice"),
               { QStringLiteral("-n19"), QStringLiteral("wrk"), QStringLiteral("-t4"),
                 QStringLiteral("-c64"), QStringLiteral("-d600s"),
                 QStringLiteral("http://127.0.0.1:8080/api/1.0/tags") });
    if (!wrk->waitForStarted(StopWaitMs)) {
        delete wrk;
        return nullptr;
    }
    // Its connections are up within this.
    QTest::qWait(1000);
    if (wrk->state() != QProcess::Running) {
        std::fprintf(stderr, "%s", wrk->readAll().constData());
        delete wrk;
        return nullptr;
    }
    return wrk;
}

// One stop: ms from the firmware's state 4 to the M_STOP read by the base
// unit over `carrier`; negative when none came.
double oneStop(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier)
{
    BaseUnitSessionHost* host = carrier == GLinkFacadeFixture::Carrier::Tcp
        ? static_cast<BaseUnitSessionHost*>(fixture.server.get())
        : static_cast<BaseUnitSessionHost*>(fixture.tunnel.get());
    QEventLoop loop;
    QElapsedTimer clock;
    double latency = -1;
    QObject context;
    QObject::connect(host, &BaseUnitSessionHost::messageReceived, &context,
                     [&](quint8 msgId, const QByteArray&) {
                         if (msgId == BaseUnitCodec::MachineStop && latency < 0) {
                             latency = clock.nsecsElapsed() / 1e6;
                             loop.quit();
                         }
                     });
    QTimer::singleShot(StopWaitMs, &loop, &QEventLoop::quit);
    clock.start();
    // The image goes out now, from the simulator's thread.
    fixture.inSimulator([&] { fixture.mcuEvents()->setState(McuSystemEventService::Stop); });
    loop.exec();
    return latency;
}

bool prepare(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier)
{
    if (fixture.facadeState() == SystemEventService::STOP
        && !fixture.waitForFacadeState(SystemEventService::SELECTED))
        return false;
    if (!fixture.setMcuState(McuSystemEventService::Selected))
        return false;
    if (carrier == GLinkFacadeFixture::Carrier::Tcp) {
        fixture.tcpUp();
        if (!QTest::qWaitFor([&] { return fixture.openTcpSession() != nullptr; }, StopWaitMs))
            return false;
    }
    if (!fixture.armAndEnable())
        return false;
    if (!QTest::qWaitFor([&] { return fixture.linkStatus() == GLinkFacadeFixture::Operational; },
                         StopWaitMs))
        return false;
    // Let the link settle: nothing but the stop in flight.
    QTest::qWait(100);
    return true;
}

// `runs` stops over `carrier`, added to `figures`.
void measure(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier, int runs,
             Figures& figures)
{
    if (carrier == GLinkFacadeFixture::Carrier::Tunnel) {
        fixture.tcpDown();
        // Each run waits for its own link below; this only lets TCP go first.
        (void)QTest::qWaitFor(
            [&] { return fixture.linkStatus() != GLinkFacadeFixture::Operational; }, StopWaitMs);
    }
    for (int run = 0; run < runs; ++run) {
        if (!prepare(fixture, carrier)) {
            ++figures.failures;
            continue;
        }
        const double ms = oneStop(fixture, carrier);
        if (ms < 0)
            ++figures.failures;
        else
            figures.ms.push_back(ms);
        if (verbose)
            std::fprintf(stderr, "run %d: %.2f ms\n", run, ms);
    }
}

void stopWebLoad(QProcess* wrk)
{
    wrk->kill();
    wrk->waitForFinished(StopWaitMs);
    delete wrk;
}

// The three TCP rows, in blocks; false when wrk could not load the API.
bool measureTcp(GLinkFacadeFixture& fixture, int runs, QtMessageHandler programsHandler)
{
    struct Row
    {
        const char* name;
        bool debugLines;
        Figures figures;
    };
    Row quiet { "tcp", false, {} };
    Row loaded[] = { { "tcp+web", false, {} }, { "tcp+web+log", true, {} } };
    for (int done = 0, block = 0; done < runs; done += BlockRuns, ++block) {
        const int n = std::min(BlockRuns, runs - done);
        measure(fixture, GLinkFacadeFixture::Carrier::Tcp, n, quiet.figures);
        QProcess* wrk = startWebLoad();
        if (!wrk) {
            std::printf("tcp+web not measured: wrk did not run\n");
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            Row& row = loaded[(block + i) % 2];
            qInstallMessageHandler(row.debugLines ? programsHandler : quietHandler);
            measure(fixture, GLinkFacadeFixture::Carrier::Tcp, n, row.figures);
            qInstallMessageHandler(quietHandler);
        }
        stopWebLoad(wrk);
    }
    const Summary quietSummary = print(quiet.name, quiet.figures);
    Summary loadedSummary[2];
    for (int i = 0; i < 2; ++i)
        loadedSummary[i] = print(loaded[i].name, loaded[i].figures);
    if (quietSummary.p99 <= 0)
        return true;
    bool loadGoal = true;
    double worstMedian = quietSummary.median;
    for (int i = 0; i < 2; ++i) {
        const double ratio = loadedSummary[i].p99 / quietSummary.p99;
        loadGoal = loadGoal && ratio <= LoadedP99GoalRatio;
        worstMedian = std::max(worstMedian, loadedSummary[i].median);
        std::printf("%-12s median %.2fx, p99 %.2fx of the quiet row\n", loaded[i].name,
                    loadedSummary[i].median / quietSummary.median,
                    loadedSummary[i].p99 / quietSummary.p99);
    }
    std::printf("goals: median at most %.0f ms: %s; quiet p99 at most %.0f ms: %s; loaded p99 at "
                "most %.1fx the quiet one: %s\n",
                MedianGoalMs, verdict(worstMedian <= MedianGoalMs), QuietP99GoalMs,
                verdict(quietSummary.p99 <= QuietP99GoalMs), LoadedP99GoalRatio, verdict(loadGoal));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = DefaultRuns;
    QString carriers = QStringLiteral("both");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--carrier") && i + 1 < argc)
            carriers = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--carrier tcp|tunnel|both] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_DEVICE_ROOT")) {
        std::fprintf(stderr, "bench_machinestop: run it through bench/run-machinestop.sh\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_SOURCE_DIR"))
        qputenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR_DEFAULT);
    // The programs' handler (the facade would install it), writing to
    // standard error; put in place for the row that writes the debug lines.
    LogQueue::install();
    const QtMessageHandler programsHandler = qInstallMessageHandler(quietHandler);
    QCoreApplication app(argc, argv);

    GLinkFacadeFixture fixture;
    if (!fixture.install({ { QStringLiteral("GFBM"), QStringLiteral("2") },
                           { QStringLiteral("BUID"), QStringLiteral("1") } })
        || !fixture.start(Address, true, 0x0101)) {
        std::fprintf(stderr, "bench_machinestop: cannot set up the simulators\n");
        return 1;
    }
    fixture.construct();
    if (!QTest::qWaitFor([&] { return fixture.linkStatus() == GLinkFacadeFixture::Operational; },
                         StopWaitMs)) {
        std::fprintf(stderr, "bench_machinestop: the G-link did not come up\n");
        return 1;
    }

    // The tests' log capture keeps every message behind one lock. Under web
    // load the REST handlers log each request; the threads that carry the
    // stop would queue on that lock, which the unit does not have.
    fixture.facade.stopLogCapture();

    std::printf("Machine stop: firmware state 4 to M_STOP at the base unit, %d stops a row, "
                "in blocks of %d\n",
                runs, BlockRuns);
    if (runs < DefaultRuns)
        std::printf("(fewer than %d stops: the p99 is close to the worst stop)\n", DefaultRuns);
    std::fflush(stdout);
    if (carriers != QLatin1String("tunnel"))
        measureTcp(fixture, runs, programsHandler);
    std::fflush(stdout);
    if (carriers != QLatin1String("tcp")) {
        Figures tunnel;
        measure(fixture, GLinkFacadeFixture::Carrier::Tunnel, runs, tunnel);
        print("tunnel", tunnel);
    }
    std::fflush(stdout);
    LogQueue::flush();
    // The facade's threads run until the process ends, as on the unit.
    std::fflush(nullptr);
    _exit(0);
}
