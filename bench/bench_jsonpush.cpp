// Latency and period of the JSON push interface over WebSocket, measured from
// WebSocket clients in this process against push peers in processes of their
// own:
//  - latency: from Tag::setValue in the facade (bench_jsonpush_facade) to the
//    receipt of the push by each client, beside a bare QWebSocketServer
//    (bench_jsonpush_bare) broadcasting a text of the same size. Both peers
//    stamp CLOCK_MONOTONIC into the text, which every process of the machine
//    shares. The pushes of the two peers alternate, one at a time, each after
//    the last client has received the one before and a short random pause, so
//    a load that comes and goes falls on both alike. Rows at each client count
//    asked, capped at the most the interface keeps.
//  - period: at each interval setting, the time from each push to the
//    periodic push ("periodicupdate") after it (every push restarts the
//    timer), as one client receives them.
// The clients are spread over a few threads of their own, as browsers would
// not share one.
// Usage: bench_jsonpush [--clients 1,50] [--rounds N] [--threads N]
//                       [--intervals 500,2000] [--period-seconds S]
// Runs inside an isolated test environment: bench/run-jsonpush.sh.
#include "jsonpushbench.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {
using namespace JsonPushBench;

constexpr int PeerStartMs = 60000;
constexpr int ConnectWaitMs = 10000;
constexpr int RoundWaitMs = 10000;
constexpr int StopWaitMs = 10000;
constexpr int WarmUpRounds = 50;
// The pause before each push, so each meets an idle peer.
constexpr int MinPauseUs = 1000;
constexpr int MaxPauseUs = 3000;
constexpr quint16 BarePort = 6300;

struct Options
{
    std::vector<int> clients { 1, 50 };
    int rounds = 1000;
    int threads = 4;
    std::vector<int> intervals { 500, 2000 };
    int periodSeconds = 60;
};

// What the client threads hand to the main thread. The records of a client
// are read by the main thread only once a semaphore says its last push is in.
struct Shared
{
    std::atomic<int> remaining { 0 }; // stamped pushes still to arrive this round
    QSemaphore roundDone;
    QSemaphore connected;
    std::atomic<int> lastBytes { 0 }; // size of the last stamped push
    int periodsWanted = 0; // set before the client of a period run exists
    QSemaphore periodsDone;
};

// One WebSocket client; its socket lives in a client thread.
struct Client
{
    QWebSocket* socket = nullptr;
    QObject* home = nullptr;
    std::vector<double> latencyMs;
    // The pushes the benchmark did not stamp: their monotonic receipt time,
    // and whether the timer sent them.
    struct Push
    {
        qint64 at;
        bool periodic;
    };
    std::vector<Push> otherPushes;
    int periodicPushes = 0;
};

const QString StampMember = QLatin1Char('"') + stampTag() + QLatin1String("\":");
const QString StampTrigger = QLatin1String("\"trigger\":\"") + stampTag() + QLatin1Char('"');
const QString PeriodicTrigger = QStringLiteral("\"trigger\":\"periodicupdate\"");

// In a client thread: one received text.
void received(Client* client, Shared* shared, const QString& text)
{
    const qint64 at = monotonicStamp();
    if (text.contains(StampTrigger)) {
        const int from = text.indexOf(StampMember);
        qint64 stamp = 0;
        for (int i = from + StampMember.size(); from >= 0 && i < text.size(); ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                break;
            stamp = stamp * 10 + (c - '0');
        }
        client->latencyMs.push_back(double(stampDifference(stamp, at)) / 1e6);
        // Once a round, off the path of every other client.
        if (shared->remaining == 1)
            shared->lastBytes = text.toUtf8().size();
        if (shared->remaining.fetch_sub(1) == 1)
            shared->roundDone.release();
    } else {
        const bool periodic = text.contains(PeriodicTrigger);
        client->otherPushes.push_back({ at, periodic });
        if (periodic && ++client->periodicPushes == shared->periodsWanted)
            shared->periodsDone.release();
    }
}

class ClientThreads
{
public:
    ClientThreads(int count, Shared* shared)
        : m_shared(shared)
    {
        for (int i = 0; i < count; ++i) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("client%1").arg(i));
            auto* home = new QObject;
            home->moveToThread(thread);
            thread->start();
            m_threads.push_back(thread);
            m_homes.push_back(home);
        }
    }
    ~ClientThreads()
    {
        for (size_t i = 0; i < m_threads.size(); ++i) {
            QMetaObject::invokeMethod(
                m_homes[i], [home = m_homes[i]] { delete home; }, Qt::BlockingQueuedConnection);
            m_threads[i]->quit();
            m_threads[i]->wait();
            delete m_threads[i];
        }
    }

    // Opens a client to `url` in the next thread; waits until it is connected.
    std::unique_ptr<Client> open(const QUrl& url)
    {
        auto client = std::make_unique<Client>();
        client->home = m_homes[m_next++ % m_homes.size()];
        Client* raw = client.get();
        Shared* shared = m_shared;
        QMetaObject::invokeMethod(
            client->home,
            [raw, shared, url] {
                raw->socket
                    = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, raw->home);
                QObject::connect(raw->socket, &QWebSocket::connected,
                                 [shared] { shared->connected.release(); });
                QObject::connect(
                    raw->socket, &QWebSocket::textMessageReceived,
                    [raw, shared](const QString& text) { received(raw, shared, text); });
                raw->socket->open(url);
            },
            Qt::QueuedConnection);
        if (!m_shared->connected.tryAcquire(1, ConnectWaitMs)) {
            std::fprintf(stderr, "bench_jsonpush: no connection to %s\n",
                         qPrintable(url.toString()));
            // Its socket refers to it: gone first.
            close(client.get());
            return nullptr;
        }
        return client;
    }

    // Closes the client's socket in its thread; its records stay.
    static void close(Client* client)
    {
        QMetaObject::invokeMethod(
            client->home,
            [client] {
                delete client->socket;
                client->socket = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }

private:
    Shared* m_shared;
    std::vector<QThread*> m_threads;
    std::vector<QObject*> m_homes;
    size_t m_next = 0;
};

// A push peer in a process of its own; one byte on its stdin is one push.
struct Peer
{
    explicit Peer(const char* peerName)
        : name(peerName)
    {
    }
    ~Peer() { stop(); }

    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        while (process.waitForReadyRead(PeerStartMs)) {
            if (!process.canReadLine())
                continue;
            const QList<QByteArray> ready = process.readLine().trimmed().split(' ');
            if (ready.value(0) != "ready")
                break;
            url = QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(ready.value(1).toInt()));
            maxClients = ready.size() > 2 ? ready.at(2).toInt() : 0;
            return true;
        }
        std::fprintf(stderr, "bench_jsonpush: %s did not start\n", name);
        return false;
    }

    bool push(Shared* shared)
    {
        shared->remaining = int(clients.size());
        if (process.write("p", 1) != 1 || !process.waitForBytesWritten(RoundWaitMs)
            || !shared->roundDone.tryAcquire(1, RoundWaitMs)) {
            std::fprintf(stderr, "bench_jsonpush: a push of %s did not reach every client\n", name);
            return false;
        }
        return true;
    }

    // How many latencies each client has recorded so far.
    std::vector<size_t> marks() const
    {
        std::vector<size_t> counts;
        for (const auto& client : clients)
            counts.push_back(client->latencyMs.size());
        return counts;
    }

    // The latencies every client recorded since `marks`.
    std::vector<double> latenciesSince(const std::vector<size_t>& marks) const
    {
        std::vector<double> all;
        for (size_t i = 0; i < clients.size(); ++i)
            all.insert(all.end(), clients[i]->latencyMs.begin() + qint64(marks[i]),
                       clients[i]->latencyMs.end());
        return all;
    }

    void stop()
    {
        for (const auto& client : clients)
            ClientThreads::close(client.get());
        clients.clear();
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(StopWaitMs)) {
            process.kill();
            process.waitForFinished(StopWaitMs);
        }
    }

    const char* name;
    QProcess process;
    QUrl url;
    int maxClients = 0; // 0: no bound
    std::vector<std::unique_ptr<Client>> clients;
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

class Bench
{
public:
    explicit Bench(const Options& options)
        : m_options(options)
        , m_threads(options.threads, &m_shared)
        , m_binDir(QCoreApplication::applicationDirPath())
        , m_random(12345)
    {
    }

    bool latency();
    bool periods();

private:
    bool startFacade(Peer& peer, int intervalMs, const QString& root);
    bool grow(Peer& peer, int count);
    bool pushPaused(Peer& peer)
    {
        QThread::usleep(std::uniform_int_distribution<unsigned>(MinPauseUs, MaxPauseUs)(m_random));
        return peer.push(&m_shared);
    }

    Options m_options;
    Shared m_shared;
    ClientThreads m_threads;
    QString m_binDir;
    std::mt19937 m_random;
};

// The facade gets a device root and TMPDIR of its own for each start: its
// simulators and launcher stand-in leave files behind.
bool Bench::startFacade(Peer& peer, int intervalMs, const QString& root)
{
    const QString base = QDir(qEnvironmentVariable("ORVANE_DEVICE_ROOT")).filePath(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_DEVICE_ROOT"), base + QStringLiteral("/root"));
    environment.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
    if (!QDir().mkpath(base + QStringLiteral("/root"))
        || !QDir().mkpath(base + QStringLiteral("/tmp")))
        return false;
    return peer.start(m_binDir + QStringLiteral("/bench_jsonpush_facade"),
                      { QStringLiteral("--interval"), QString::number(intervalMs) }, environment);
}

bool Bench::grow(Peer& peer, int count)
{
    while (int(peer.clients.size()) < count) {
        std::unique_ptr<Client> client = m_threads.open(peer.url);
        if (!client)
            return false;
        peer.clients.push_back(std::move(client));
    }
    for (int i = 0; i < WarmUpRounds; ++i)
        if (!pushPaused(peer))
            return false;
    return true;
}

bool Bench::latency()
{
    Peer facade("the facade");
    Peer bare("the bare server");
    if (!startFacade(facade, 2000, QStringLiteral("latency")))
        return false;

    struct Row
    {
        int clients;
        double facadeP50, facadeP99, bareP50, bareP99;
    };
    std::vector<Row> rows;
    QStringList notes;
    int facadeBytes = 0;
    int bareBytes = 0;
    for (int asked : m_options.clients) {
        const int count = facade.maxClients > 0 ? std::min(asked, facade.maxClients) : asked;
        if (count < asked)
            notes << QStringLiteral("%1 clients asked: the interface keeps at most %2, the row "
                                    "is measured at %2")
                         .arg(asked)
                         .arg(count);
        if (!grow(facade, count))
            return false;
        facadeBytes = m_shared.lastBytes;
        if (bare.process.state() == QProcess::NotRunning
            && !bare.start(m_binDir + QStringLiteral("/bench_jsonpush_bare"),
                           { QStringLiteral("--port"), QString::number(BarePort),
                             QStringLiteral("--bytes"), QString::number(facadeBytes) },
                           QProcessEnvironment::systemEnvironment()))
            return false;
        if (!grow(bare, count))
            return false;
        bareBytes = m_shared.lastBytes;

        const std::vector<size_t> facadeMarks = facade.marks();
        const std::vector<size_t> bareMarks = bare.marks();
        for (int round = 0; round < m_options.rounds; ++round) {
            Peer& first = round % 2 ? bare : facade;
            Peer& second = round % 2 ? facade : bare;
            if (!pushPaused(first) || !pushPaused(second))
                return false;
        }
        const std::vector<double> facadeMs = facade.latenciesSince(facadeMarks);
        const std::vector<double> bareMs = bare.latenciesSince(bareMarks);
        rows.push_back({ count, quantile(facadeMs, 0.5), quantile(facadeMs, 0.99),
                         quantile(bareMs, 0.5), quantile(bareMs, 0.99) });
    }

    std::printf(
        "Latency from Tag::setValue to receipt by WebSocket clients in another process "
        "(ms, CLOCK_MONOTONIC)\n"
        "facade: the JSON push interface of the fixture's control-system application; "
        "bare: a QWebSocketServer\nbroadcasting a text of the same size (%d bytes; the facade's "
        "%d); %d pushes of each per row,\nalternating; clients over %d threads\n",
        bareBytes, facadeBytes, m_options.rounds, m_options.threads);
    std::printf("%-8s %11s %11s %9s %9s %10s %10s\n", "clients", "facade p50", "facade p99",
                "bare p50", "bare p99", "p50 ratio", "p99 ratio");
    for (const Row& row : rows)
        std::printf("%-8d %11.3f %11.3f %9.3f %9.3f %9.2fx %9.2fx\n", row.clients, row.facadeP50,
                    row.facadeP99, row.bareP50, row.bareP99, row.facadeP50 / row.bareP50,
                    row.facadeP99 / row.bareP99);
    for (const QString& note : qAsConst(notes))
        std::printf("note: %s\n", qPrintable(note));
    std::fflush(stdout);
    return true;
}

bool Bench::periods()
{
    // Every push restarts the timer: a period runs from the push before.
    std::printf("Push period: from each push to the periodic push (\"periodicupdate\") after it, "
                "as one client\nreceives them (ms)\n");
    std::printf("%-8s %8s %10s %15s %16s %9s %9s %10s\n", "setting", "periods", "mean",
                "mean deviation", "p99 |deviation|", "earliest", "latest", "triggered");
    for (int intervalMs : m_options.intervals) {
        const int wanted = std::max(2, m_options.periodSeconds * 1000 / intervalMs);
        Peer facade("the facade");
        if (!startFacade(facade, intervalMs, QStringLiteral("period-%1").arg(intervalMs)))
            return false;
        m_shared.periodsWanted = wanted;
        std::unique_ptr<Client> client = m_threads.open(facade.url);
        if (!client)
            return false;
        const bool complete
            = m_shared.periodsDone.tryAcquire(1, (wanted + 2) * intervalMs + RoundWaitMs);
        ClientThreads::close(client.get());
        facade.stop();
        if (!complete) {
            std::fprintf(stderr, "bench_jsonpush: fewer than %d periodic pushes at %d ms\n", wanted,
                         intervalMs);
            return false;
        }
        std::vector<double> absolute;
        double sum = 0;
        double earliest = HUGE_VAL;
        double latest = -HUGE_VAL;
        int triggered = 0;
        const std::vector<Client::Push>& pushes = client->otherPushes;
        for (size_t i = 1; i < pushes.size(); ++i) {
            if (!pushes[i].periodic) {
                ++triggered;
                continue;
            }
            const double periodMs = double(pushes[i].at - pushes[i - 1].at) / 1e6;
            sum += periodMs;
            absolute.push_back(std::abs(periodMs - intervalMs));
            earliest = std::min(earliest, periodMs - intervalMs);
            latest = std::max(latest, periodMs - intervalMs);
        }
        const double mean = sum / double(absolute.size());
        std::printf("%-8d %8zu %10.2f %+15.2f %16.2f %+9.2f %+9.2f %10d\n", intervalMs,
                    absolute.size(), mean, mean - intervalMs, quantile(absolute, 0.99), earliest,
                    latest, triggered);
        std::fflush(stdout);
    }
    return true;
}

std::vector<int> numbers(const char* text)
{
    std::vector<int> values;
    for (const QString& part :
         QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (part.toInt() > 0)
            values.push_back(part.toInt());
    return values;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--clients") && hasValue)
            options.clients = numbers(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && hasValue)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && hasValue)
            options.threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--intervals") && hasValue)
            options.intervals = numbers(argv[++i]);
        else if (!std::strcmp(argv[i], "--period-seconds") && hasValue)
            options.periodSeconds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: %s [--clients 1,50] [--rounds N] [--threads N] "
                         "[--intervals 500,2000] [--period-seconds S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_DEVICE_ROOT")) {
        std::fprintf(stderr, "bench_jsonpush: run it through bench/run-jsonpush.sh\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Bench bench(options);
    const bool done = (options.clients.empty() || bench.latency())
        && (options.intervals.empty() || bench.periods());
    return done ? 0 : 1;
}
