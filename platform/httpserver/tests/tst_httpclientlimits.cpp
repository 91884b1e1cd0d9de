// What one client can cost the kit, over loopback with raw sockets: clients
// that send and never read do not keep the handler threads or their memory,
// and a large file goes to a slow reader with one piece held at a time.
#include "curlclient.h"
#include "httplistener.h"
#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpresponse.h"
#include "logcapture.h"
#include "staticfilecontroller.h"
#include "testenv.h"
#include "testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSocketNotifier>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// AddressSanitizer keeps freed memory aside (256 MB by default) before it
// hands it out again: resident, but no longer the server's. A small
// quarantine keeps the resident figure the server's own.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0";
}

namespace {
// Half the kit's default, so the test is quicker.
constexpr int ShortReadTimeoutMs = 5000;
constexpr int MaxThreads = 100;
constexpr int RequestsPerClient = 3000;
// A large answer, sent whole (below HttpResponse::StreamThresholdBytes): the
// kernel's buffers on loopback take a few megabytes of them per connection
// before the server has to hold one.
constexpr int AnswerBytes = 48 * 1024;
constexpr int ClientReceiveBufferBytes = 4096;
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 LargeFileBytes = 64 * MiB;
constexpr int SlowReaderPauseMs = 5000;
constexpr int MemorySampleMs = 20;
// How long the test waits at most for a new client to be let in.
constexpr int LetInWithinMs = 60000;

const QByteArray PipelinedGet = "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n";

class AnswerHandler : public HttpRequestHandler
{
public:
    explicit AnswerHandler(StaticFileController* files)
        : m_files(files)
    {
    }

    void service(HttpRequest& request, HttpResponse& response) override
    {
        if (request.getPath() == "/tags")
            response.write(QByteArray(AnswerBytes, 't'), true);
        else
            m_files->service(request, response);
    }

private:
    StaticFileController* m_files;
};

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The highest resident memory seen while it exists, sampled from the event loop.
class PeakMemory
{
public:
    PeakMemory()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(MemorySampleMs);
        sample();
    }
    qint64 peak()
    {
        sample();
        return m_peak;
    }

private:
    void sample() { m_peak = std::max(m_peak, residentBytes()); }

    QTimer m_timer;
    qint64 m_peak = 0;
};

// A TCP connection that only ever sends: its bytes go out as the kernel
// takes them, and nothing that arrives is read. It notes on `clock` when the
// server last took some of them.
class SendingClient
{
public:
    SendingClient(quint16 port, const QByteArray& bytes, int receiveBufferBytes = 0,
                  const QElapsedTimer* clock = nullptr)
        : m_bytes(bytes)
        , m_clock(clock)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBufferBytes > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                         sizeof receiveBufferBytes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { send(); });
        send();
    }
    ~SendingClient()
    {
        m_notifier.reset();
        ::close(m_fd);
    }

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    // On the clock given, when the server last took bytes; -1 for never.
    qint64 lastTakenMs() const { return m_lastTakenMs; }

private:
    void send()
    {
        while (m_sent < m_bytes.size()) {
            const ssize_t n = ::send(m_fd, m_bytes.constData() + m_sent,
                                     size_t(m_bytes.size() - m_sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            m_sent += int(n);
            if (m_clock)
                m_lastTakenMs = m_clock->elapsed();
        }
        // Done, or the server has stopped reading (or cut the connection).
        m_notifier->setEnabled(m_sent < m_bytes.size() && m_connected);
    }

    QByteArray m_bytes;
    int m_fd = -1;
    int m_sent = 0;
    bool m_connected = false;
    const QElapsedTimer* m_clock = nullptr;
    qint64 m_lastTakenMs = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

class TestHttpClientLimits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void clientsThatNeverReadLetOthersIn();
    void largeFileGoesToASlowReaderInPieces();

private:
    // A listener that keeps MaxThreads handlers; `readTimeoutMs` 0: the kit's default.
    void listen(int readTimeoutMs);
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_listener->serverPort()).arg(path);
    }

    std::unique_ptr<LogCapture> m_log;
    QString m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<StaticFileController> m_files;
    std::unique_ptr<AnswerHandler> m_handler;
    std::unique_ptr<HttpListener> m_listener;
};

void TestHttpClientLimits::initTestCase()
{
    m_log = std::make_unique<LogCapture>();
    m_dir = QDir::temp().filePath(QStringLiteral("limits"));
    QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/www")));
}

void TestHttpClientLimits::listen(int readTimeoutMs)
{
    const QString config = m_dir + QStringLiteral("/config/server.cfg");
    QByteArray text = "maxThreads=" + QByteArray::number(MaxThreads)
        + "\nminThreads=" + QByteArray::number(MaxThreads) + '\n';
    if (readTimeoutMs > 0)
        text += "readTimeout=" + QByteArray::number(readTimeoutMs) + '\n';
    text += "[restapi]\nhost=127.0.0.1\nport=0\npath=../www\n";
    QVERIFY(TestEnv::writeFile(config, text));
    m_settings = std::make_unique<QSettings>(config, QSettings::IniFormat);
    m_settings->beginGroup(QStringLiteral("restapi"));
    m_files = std::make_unique<StaticFileController>(m_settings.get());
    m_handler = std::make_unique<AnswerHandler>(m_files.get());
    m_listener = std::make_unique<HttpListener>(m_settings.get(), m_handler.get());
    m_settings->endGroup();
    QVERIFY(m_listener->isListening());
    QCOMPARE(CurlClient::request({ url(QStringLiteral("/tags")) }).statusCode(), 200);
}

void TestHttpClientLimits::cleanup()
{
    m_listener.reset();
    m_log->clear();
}

// Every handler thread taken by a client that sends 3,000 pipelined GETs and
// reads none of the answers: each connection is cut once its answer has not
// been taken for the read time-out, so a new client is answered within twice
// that from when the last of them stopped taking (the server reads a client's
// requests only as it takes answers; until then a busy machine, not the kit,
// decides how long filling the buffers takes). The answers never pile up in
// memory. The pool keeps its threads (minThreads) and the first round makes
// them: the second round measures what the clients make the server hold, not
// what its threads cost.
void TestHttpClientLimits::clientsThatNeverReadLetOthersIn()
{
    listen(ShortReadTimeoutMs);
    QByteArray requests;
    for (int i = 0; i < RequestsPerClient; ++i)
        requests += PipelinedGet;

    for (const bool measured : { false, true }) {
        m_log->clear();
        PeakMemory memory;
        const qint64 start = residentBytes();
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<SendingClient>> clients;
        for (int i = 0; i < MaxThreads; ++i) {
            clients.push_back(std::make_unique<SendingClient>(m_listener->serverPort(), requests,
                                                              ClientReceiveBufferBytes, &clock));
            QVERIFY(clients.back()->connected());
            // The listener takes it from the accept queue before the next comes.
            QCoreApplication::processEvents();
        }
        // Every handler has a client: a new one is turned away.
        QTRY_VERIFY_WITH_TIMEOUT(
            CurlClient::request({ url(QStringLiteral("/tags")) }).statusCode() == 503, 30000);

        int status = 0;
        while (status != 200 && clock.elapsed() < LetInWithinMs)
            status = CurlClient::request({ url(QStringLiteral("/tags")) }).statusCode();
        const qint64 answeredMs = clock.elapsed();
        qint64 quietSinceMs = 0;
        for (const auto& client : clients)
            quietSinceMs = std::max(quietSinceMs, client->lastTakenMs());
        qInfo() << "a new client answered" << status << "after" << answeredMs - quietSinceMs
                << "ms from the last request a client got in";
        QCOMPARE(status, 200);
        QVERIFY2(answeredMs - quietSinceMs <= 2 * ShortReadTimeoutMs,
                 qPrintable(QString::number(answeredMs - quietSinceMs)));
        // Each of them was cut for not reading.
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QStringLiteral("answer not taken within")),
                                  MaxThreads, 30000);
        const qint64 grown = memory.peak() - start;
        qInfo() << "resident memory grew by" << grown / 1024 << "KiB";
        if (measured)
            QVERIFY2(grown < 16 * MiB, qPrintable(QString::number(grown)));
    }
}

// A 64 MiB file to a client that reads nothing for 5 s, then reads it whole:
// it arrives byte for byte, while the server holds one piece of it.
void TestHttpClientLimits::largeFileGoesToASlowReaderInPieces()
{
    // The kit's read time-out (10 s) is longer than the reader's pause.
    listen(0);
    const QString path = m_dir + QStringLiteral("/www/large.bin");
    QCryptographicHash written(QCryptographicHash::Sha256);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block(int(MiB), Qt::Uninitialized);
        for (qint64 offset = 0; offset < LargeFileBytes; offset += block.size()) {
            for (int i = 0; i < block.size(); i += 8) {
                const quint64 value = quint64(offset + i) * 0x9E3779B97F4A7C15ull;
                memcpy(block.data() + i, &value, 8);
            }
            written.addData(block);
            QCOMPARE(file.write(block), qint64(block.size()));
        }
    }

    PeakMemory memory;
    const qint64 start = residentBytes();
    SendingClient client(m_listener->serverPort(), "GET /large.bin HTTP/1.1\r\nHost: a\r\n\r\n");
    QVERIFY(client.connected());
    QTest::qWait(SlowReaderPauseMs); // the client reads nothing meanwhile

    // Then it reads the answer whole, with the server's threads sending.
    QCryptographicHash received(QCryptographicHash::Sha256);
    QByteArray head;
    qint64 bodyBytes = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    QElapsedTimer reading;
    reading.start();
    while (bodyBytes < LargeFileBytes && reading.elapsed() < 60000) {
        const ssize_t n = ::recv(client.fd(), buffer.data(), size_t(buffer.size()), 0);
        if (n == 0)
            break;
        if (n < 0) {
            QTest::qWait(1); // nothing there yet
            continue;
        }
        QByteArray bytes = buffer.left(int(n));
        if (!head.endsWith("\r\n\r\n")) {
            head += bytes;
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            bytes = head.mid(end + 4);
            head.truncate(end + 4);
        }
        received.addData(bytes);
        bodyBytes += bytes.size();
    }
    const qint64 grown = memory.peak() - start;
    qInfo() << "resident memory grew by" << grown / 1024 << "KiB";
    QVERIFY2(grown < 4 * MiB, qPrintable(QString::number(grown)));
    QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
    QVERIFY(head.contains("Content-Length: " + QByteArray::number(LargeFileBytes) + "\r\n"));
    QCOMPARE(bodyBytes, LargeFileBytes);
    QCOMPARE(received.result(), written.result());
}

ORVANE_TEST_MAIN(TestHttpClientLimits)
#include "tst_httpclientlimits.moc"
