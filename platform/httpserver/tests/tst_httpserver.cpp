// The kit over loopback: curl as the client, a small handler behind the
// listener, every cap and refusal as a client sees it.
#include "curlclient.h"
#include "httplistener.h"
#include "httprequest.h"
#include "httprequesthandler.h"
#include "httprequestreader.h"
#include "httpresponse.h"
#include "httpserversettings.h"
#include "httpworkgate.h"
#include "logcapture.h"
#include "staticfilecontroller.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Generous: a busy machine may hold the handler threads back; the slow
// sender below still takes longer.
constexpr int ReadTimeoutMs = 4000;
constexpr int MaxThreads = 3;
constexpr int MaxRequestSize = 2000;
constexpr int CleanupIntervalMs = 200;

// Echoes what the kit read; "/block" holds its thread until released or
// interrupted, as a REST handler waiting for the main thread does, and like
// it lends its work slot out meanwhile.
class TestHandler : public HttpRequestHandler
{
public:
    explicit TestHandler(StaticFileController* files)
        : m_files(files)
    {
    }

    void service(HttpRequest& request, HttpResponse& response) override
    {
        const QByteArray path = request.getPath();
        if (path == "/reason") {
            response.setStatus(403, request.getParameter("text"));
            response.setHeader("X-Echo", request.getParameter("text"));
        } else if (path == "/parts") {
            for (int i = 0; i < 3; ++i)
                response.write(QByteArray(40000, char('a' + i)));
        } else if (path == "/block") {
            // Waiting on another thread, not working: its slot is free.
            const HttpWorkPause pause;
            ++blocked;
            while (!released.load() && !QThread::currentThread()->isInterruptionRequested())
                QThread::msleep(5);
            ++unblocked;
            response.write("unblocked", true);
        } else if (path.startsWith("/echo")) {
            // One line, so answers read back to back stay apart.
            response.setHeader("Content-Type", "text/plain");
            response.write(request.getMethod() + ' ' + path + ' ' + request.getRawPath() + ' '
                               + request.getParameter("id") + ' ' + request.getBody() + '\n',
                           true);
        } else {
            m_files->service(request, response);
        }
    }

    std::atomic<int> blocked { 0 };
    std::atomic<int> unblocked { 0 };
    std::atomic<bool> released { false };

private:
    StaticFileController* m_files;
};

int handlerThreads()
{
    int count = 0;
    for (const QString& name : TestEnv::threads())
        count += name == QLatin1String("HttpHandler") ? 1 : 0;
    return count;
}
} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersWithWhatItRead();
    void defaultAnswerIsEmpty200();
    void partsGoOutChunked();
    void refusals_data();
    void refusals();
    void bodyOverTheLimit();
    void continueAnsweredAtOnce_data();
    void continueAnsweredAtOnce();
    void slowSenderGets408();
    void idleKeepAliveClosesSilently();
    void pipelinedAnsweredInOrder();
    void http10KeepAlive();
    void lineBreaksNeverReachTheHeaders();
    void staticFiles_data();
    void staticFiles();
    void busyPoolAnswers503AndShrinks();
    void answersWhileOthersWaitElsewhere();
    void settingsFromTheirLevels();
    void portOutOfRangeIsNotWrapped();
    void tlsServesHttpsOnly();
    void tlsFilesThatCannotBeLoaded_data();
    void tlsFilesThatCannotBeLoaded();
    void stopsWhileAHandlerWaits();

private:
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_listener->serverPort()).arg(path);
    }
    QString telnet() const
    {
        return QStringLiteral("telnet://127.0.0.1:%1").arg(m_listener->serverPort());
    }

    std::unique_ptr<LogCapture> m_log;
    QString m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<StaticFileController> m_files;
    std::unique_ptr<TestHandler> m_handler;
    std::unique_ptr<HttpListener> m_listener;
};

void TestHttpServer::initTestCase()
{
    m_log = std::make_unique<LogCapture>();
    m_dir = QDir::temp().filePath(QStringLiteral("kit"));
    const QString config = m_dir + QStringLiteral("/config/server.cfg");
    QVERIFY(TestEnv::writeFile(config,
                               QStringLiteral("maxThreads=%1\nminThreads=1\nreadTimeout=%2\n"
                                              "maxRequestSize=%3\n[restapi]\nhost=127.0.0.1\n"
                                              "port=0\npath=../www\ncleanupInterval=%4\n")
                                   .arg(MaxThreads)
                                   .arg(ReadTimeoutMs)
                                   .arg(MaxRequestSize)
                                   .arg(CleanupIntervalMs)
                                   .toUtf8()));
    QVERIFY(TestEnv::writeFile(m_dir + QStringLiteral("/www/index.html"), "<p>root</p>"));
    QVERIFY(TestEnv::writeFile(m_dir + QStringLiteral("/www/sub/index.html"), "<p>sub</p>"));
    QVERIFY(TestEnv::writeFile(m_dir + QStringLiteral("/www/app.js"), "let a = 1;"));
    QVERIFY(TestEnv::writeFile(m_dir + QStringLiteral("/secret.txt"), "secret"));
    QVERIFY(
        QFile::link(m_dir + QStringLiteral("/secret.txt"), m_dir + QStringLiteral("/www/out.txt")));
    QVERIFY(
        QFile::link(m_dir + QStringLiteral("/www/app.js"), m_dir + QStringLiteral("/www/in.js")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir + QStringLiteral("/www/pipe")).constData(), 0600), 0);

    m_settings = std::make_unique<QSettings>(config, QSettings::IniFormat);
    m_settings->beginGroup(QStringLiteral("restapi"));
    m_files = std::make_unique<StaticFileController>(m_settings.get());
    m_handler = std::make_unique<TestHandler>(m_files.get());
    m_listener = std::make_unique<HttpListener>(m_settings.get(), m_handler.get());
    m_settings->endGroup();
    QVERIFY(m_listener->isListening());
}

void TestHttpServer::cleanupTestCase()
{
    m_listener.reset();
    m_log.reset();
}

void TestHttpServer::answersWithWhatItRead()
{
    const CurlAnswer answer = CurlClient::request(
        { QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("--data-binary"),
          QStringLiteral("{\"a\":1}"), url(QStringLiteral("/echo/x%20y?id=a%2Cb&id=c")) });
    QCOMPARE(answer.exitCode, 0);
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, QByteArray("PUT /echo/x y /echo/x%20y a,b {\"a\":1}\n"));
    QCOMPARE(answer.header("Content-Length"), QByteArray::number(answer.body.size()));
}

void TestHttpServer::defaultAnswerIsEmpty200()
{
    const CurlAnswer answer = CurlClient::request(
        { QStringLiteral("-X"), QStringLiteral("DELETE"), url(QStringLiteral("/reason")) });
    QCOMPARE(answer.statusCode(), 403); // the handler's own status
    QCOMPARE(answer.body, QByteArray());
    const CurlAnswer plain = CurlClient::request({ url(QStringLiteral("/none/")) });
    QCOMPARE(plain.statusCode(), 404);
}

void TestHttpServer::partsGoOutChunked()
{
    const CurlAnswer answer = CurlClient::request({ url(QStringLiteral("/parts")) });
    QCOMPARE(answer.exitCode, 0);
    QCOMPARE(answer.header("Transfer-Encoding"), QByteArray("chunked"));
    // curl -i shows the body decoded.
    QCOMPARE(answer.body, QByteArray(40000, 'a') + QByteArray(40000, 'b') + QByteArray(40000, 'c'));
}

void TestHttpServer::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("statusLine");

    QTest::newRow("malformed") << QByteArray("GARBAGE\r\n\r\n")
                               << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("HTTP/1.1 without Host")
        << QByteArray("GET /echo HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("conflicting lengths")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: "
                      "3\r\n\r\nabc")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("length and chunked")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("chunk longer than its size")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n")
            + QByteArray(19, 'r') + "XX0\r\n\r\nGET /echo HTTP/1.1\r\nHost: a\r\n\r\n"
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("folded header")
        << QByteArray("GET /echo HTTP/1.1\r\nHost: a\r\nX: a\r\n b\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QByteArray manyLines = "GET /echo HTTP/1.1\r\nHost: a\r\n";
    for (int i = 0; i < HttpRequestReader::MaxHeaderLines; ++i)
        manyLines += "X" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("over 100 header lines") << manyLines
            + "\r\n" << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("headers over maxRequestSize")
        << QByteArray("GET /echo HTTP/1.1\r\nHost: a\r\nX: ") + QByteArray(MaxRequestSize, 'x')
            + "\r\n\r\n"
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("announced body over maxRequestSize")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 900000\r\n\r\nabc")
        << QByteArray("HTTP/1.1 413 Payload Too Large");
}

void TestHttpServer::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, statusLine);
    const CurlAnswer answer = CurlClient::raw(telnet(), bytes);
    QCOMPARE(CurlClient::statusLines(answer.raw), QList<QByteArray> { statusLine });
    QCOMPARE(answer.header("Connection"), QByteArray("close"));
}

void TestHttpServer::bodyOverTheLimit()
{
    const QString file = QDir::temp().filePath(QStringLiteral("big-body"));
    QVERIFY(TestEnv::writeFile(file, QByteArray(MaxRequestSize + 1, 'b')));
    const CurlAnswer answer = CurlClient::request(
        { QStringLiteral("--data-binary"), QLatin1Char('@') + file, url(QStringLiteral("/echo")) });
    QCOMPARE(answer.statusCode(), 413);
    const CurlAnswer fits = CurlClient::request({ QStringLiteral("--data-binary"),
                                                  QString(MaxRequestSize, QLatin1Char('b')),
                                                  url(QStringLiteral("/echo")) });
    QCOMPARE(fits.statusCode(), 200);
}

void TestHttpServer::continueAnsweredAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("continued");

    const QStringList expect { QStringLiteral("-H"), QStringLiteral("Expect: 100-continue") };
    QTest::newRow("PUT of a file") << expect << MaxRequestSize << 200 << true;
    QTest::newRow("POST of a form")
        << expect + QStringList { QStringLiteral("-X"), QStringLiteral("POST") } << 100 << 200
        << true;
    QTest::newRow("body over the limit refused before it is sent")
        << expect << MaxRequestSize + 1 << 413 << false;
}

// curl holds the body back until the server says 100 Continue, for a second
// by default; told to wait a minute, it would run past its time limit, so
// the answer shows the server did not make it wait.
void TestHttpServer::continueAnsweredAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, bodyBytes);
    QFETCH(int, status);
    QFETCH(bool, continued);
    const QString file = QDir::temp().filePath(QStringLiteral("continue-body"));
    const QByteArray body(bodyBytes, 'c');
    QVERIFY(TestEnv::writeFile(file, body));
    const CurlAnswer answer = CurlClient::request(
        QStringList { QStringLiteral("-v"), QStringLiteral("--expect100-timeout"),
                      QStringLiteral("60"), QStringLiteral("-T"), file }
            + arguments + QStringList { url(QStringLiteral("/echo")) },
        20000);
    QCOMPARE(answer.exitCode, 0);
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.errors.contains("< HTTP/1.1 100 Continue"), continued);
    if (status == 200)
        QVERIFY(answer.body.endsWith(' ' + body + '\n'));
}

void TestHttpServer::slowSenderGets408()
{
    // Each byte comes well within the time-out; the request as a whole does not.
    // (A multipart body may be large enough for curl's rate limit to bite:
    // 100 KB at 10 KB/s take ten seconds.)
    const QString file = QDir::temp().filePath(QStringLiteral("slow-body"));
    QVERIFY(TestEnv::writeFile(file, QByteArray(100000, 's')));
    const CurlAnswer answer = CurlClient::request(
        { QStringLiteral("--limit-rate"), QStringLiteral("10000"), QStringLiteral("-H"),
          QStringLiteral("Content-Type: multipart/form-data"), QStringLiteral("--data-binary"),
          QLatin1Char('@') + file, url(QStringLiteral("/echo")) });
    QCOMPARE(answer.statusCode(), 408);
    QCOMPARE(answer.reason, QByteArray("Request Timeout"));
}

void TestHttpServer::idleKeepAliveClosesSilently()
{
    const CurlAnswer answer
        = CurlClient::raw(telnet(), "GET /echo?id=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    QCOMPARE(answer.exitCode, 0);
    QCOMPARE(CurlClient::statusLines(answer.raw),
             QList<QByteArray> { QByteArray("HTTP/1.1 200 OK") });
    QVERIFY(!answer.header("Connection").contains("close"));
}

void TestHttpServer::pipelinedAnsweredInOrder()
{
    const QByteArray requests
        = "GET /echo?id=1 HTTP/1.1\r\nHost: a\r\n\r\n"
          "POST /echo?id=2 HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"
          "GET /reason?text=three HTTP/1.1\r\nHost: a\r\n\r\n"
          "GET /echo?id=4 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    const CurlAnswer answer = CurlClient::raw(telnet(), requests);
    QCOMPARE(CurlClient::statusLines(answer.raw),
             (QList<QByteArray> { "HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 403 three",
                                  "HTTP/1.1 200 OK" }));
    const int first = answer.raw.indexOf("GET /echo /echo 1 ");
    const int second = answer.raw.indexOf("POST /echo /echo 2 body");
    const int fourth = answer.raw.indexOf("GET /echo /echo 4 ");
    QVERIFY(first > 0 && second > first && fourth > second);
}

void TestHttpServer::http10KeepAlive()
{
    const QByteArray requests = "GET /echo?id=1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                                "GET /echo?id=2 HTTP/1.0\r\n\r\n"
                                "GET /echo?id=3 HTTP/1.0\r\n\r\n";
    const CurlAnswer answer = CurlClient::raw(telnet(), requests);
    // The second request ends the connection: the third is never answered.
    QCOMPARE(CurlClient::statusLines(answer.raw).size(), 2);
    QCOMPARE(answer.header("Connection"), QByteArray("keep-alive"));
    QVERIFY(answer.raw.contains("Connection: close"));
}

void TestHttpServer::lineBreaksNeverReachTheHeaders()
{
    const CurlAnswer answer = CurlClient::request(
        { url(QStringLiteral("/reason?text=bad%0D%0AX-Injected:%201%0D%0A%0D%0Abody")) });
    QCOMPARE(answer.statusCode(), 403);
    QCOMPARE(answer.reason, QByteArray("badX-Injected: 1body"));
    QCOMPARE(answer.header("X-Echo"), QByteArray("badX-Injected: 1body"));
    QVERIFY(!answer.hasHeader("X-Injected"));
    QCOMPARE(answer.body, QByteArray());
}

void TestHttpServer::staticFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("file") << "/app.js" << 200 << QByteArray("let a = 1;");
    QTest::newRow("directory serves its index") << "/sub" << 200 << QByteArray("<p>sub</p>");
    QTest::newRow("root serves its index") << "/" << 200 << QByteArray("<p>root</p>");
    QTest::newRow("symlink inside") << "/in.js" << 200 << QByteArray("let a = 1;");
    QTest::newRow("missing") << "/none.js" << 404 << QByteArray("Not Found");
    QTest::newRow("dot-dot") << "/../secret.txt" << 403 << QByteArray("Forbidden");
    QTest::newRow("encoded dot-dot") << "/%2e%2e/secret.txt" << 403 << QByteArray("Forbidden");
    QTest::newRow("encoded slash and dot-dot")
        << "/sub%2f..%2f..%2fsecret.txt" << 403 << QByteArray("Forbidden");
    QTest::newRow("symlink out") << "/out.txt" << 403 << QByteArray("Forbidden");
    QTest::newRow("FIFO") << "/pipe" << 403 << QByteArray("Forbidden");
}

void TestHttpServer::staticFiles()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QCOMPARE(m_files->documentRoot(),
             QFileInfo(m_dir + QStringLiteral("/www")).canonicalFilePath());
    const CurlAnswer answer = CurlClient::request({ QStringLiteral("--path-as-is"), url(path) });
    QCOMPARE(answer.statusCode(), status);
    QCOMPARE(answer.body, body);
}

void TestHttpServer::busyPoolAnswers503AndShrinks()
{
    m_handler->released = false;
    m_handler->blocked = 0;
    QList<QProcess*> clients;
    for (int i = 0; i < MaxThreads; ++i) {
        auto* client = new QProcess(this);
        client->start(QStringLiteral("curl"),
                      { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                        url(QStringLiteral("/block")) });
        clients.append(client);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_handler->blocked.load(), MaxThreads, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(handlerThreads(), MaxThreads, 30000);

    const CurlAnswer refused = CurlClient::request({ url(QStringLiteral("/echo")) });
    QCOMPARE(refused.statusCode(), 503);
    QCOMPARE(refused.header("Connection"), QByteArray("close"));

    m_handler->released = true;
    for (QProcess* client : clients) {
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QProcess::NotRunning, 30000);
        QCOMPARE(client->readAllStandardOutput(), QByteArray("unblocked"));
    }
    qDeleteAll(clients);
    // Idle threads above minThreads end at the next clean-ups.
    QTRY_COMPARE_WITH_TIMEOUT(handlerThreads(), 1, 30000);
    QCOMPARE(CurlClient::request({ url(QStringLiteral("/echo")) }).statusCode(), 200);
}

// Handlers waiting on other threads hold none of the work slots: a request
// that comes meanwhile is answered at once, however few cores there are.
void TestHttpServer::answersWhileOthersWaitElsewhere()
{
    m_handler->released = false;
    m_handler->blocked = 0;
    QList<QProcess*> clients;
    for (int i = 0; i < MaxThreads - 1; ++i) {
        auto* client = new QProcess(this);
        client->start(QStringLiteral("curl"),
                      { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                        url(QStringLiteral("/block")) });
        clients.append(client);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_handler->blocked.load(), MaxThreads - 1, 30000);
    const CurlAnswer answer = CurlClient::request({ url(QStringLiteral("/echo")) });
    QCOMPARE(answer.statusCode(), 200);
    m_handler->released = true;
    for (QProcess* client : clients) {
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QProcess::NotRunning, 30000);
        QCOMPARE(client->readAllStandardOutput(), QByteArray("unblocked"));
    }
    qDeleteAll(clients);
}

void TestHttpServer::settingsFromTheirLevels()
{
    const QString path = QDir::temp().filePath(QStringLiteral("levels.cfg"));
    QVERIFY(TestEnv::writeFile(path, "[restapi]\nmaxThreads=4\nreadTimeout=5\nport=81\n"));
    QSettings inGroup(path, QSettings::IniFormat);
    inGroup.beginGroup(QStringLiteral("restapi"));
    HttpServerSettings read = HttpServerSettings::read(&inGroup);
    QCOMPARE(read.maxThreads, HttpServerSettings::DefaultMaxThreads);
    QCOMPARE(read.readTimeoutMs, HttpServerSettings::DefaultReadTimeoutMs);
    QCOMPARE(read.port, 81);
    QCOMPARE(inGroup.group(), QStringLiteral("restapi")); // left as it was

    QVERIFY(TestEnv::writeFile(path, "maxThreads=4\n[restapi]\nport=81\n"));
    QSettings topLevel(path, QSettings::IniFormat);
    topLevel.beginGroup(QStringLiteral("restapi"));
    read = HttpServerSettings::read(&topLevel);
    QCOMPARE(read.maxThreads, 4);
}

void TestHttpServer::portOutOfRangeIsNotWrapped()
{
    const QString path = QDir::temp().filePath(QStringLiteral("port.cfg"));
    for (const QByteArray& port : { QByteArray("65536"), QByteArray("-1"), QByteArray("80x") }) {
        QVERIFY(TestEnv::writeFile(path, "[restapi]\nhost=127.0.0.1\nport=" + port + "\n"));
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("restapi"));
        HttpListener listener(&settings, m_handler.get());
        QVERIFY2(!listener.isListening(), port.constData());
    }
    QVERIFY(m_log->contains(QStringLiteral("port outside 0 to 65535")));
}

void TestHttpServer::tlsServesHttpsOnly()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("tls"));
    QVERIFY(QDir().mkpath(dir));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1"),
                    QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"),
                    QStringLiteral("-out"), dir + QStringLiteral("/cert.pem") });
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    // Relative names are found beside the settings file.
    const QString path = dir + QStringLiteral("/tls.cfg");
    QVERIFY(TestEnv::writeFile(path,
                               "[restapi]\nhost=127.0.0.1\nport=0\n"
                               "sslKeyFile=key.pem\nsslCertFile=cert.pem\n"));
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("restapi"));
    HttpListener listener(&settings, m_handler.get());
    QVERIFY(listener.isListening());
    QVERIFY(listener.usesTls());
    const QString https
        = QStringLiteral("https://127.0.0.1:%1/echo?id=tls").arg(listener.serverPort());
    const CurlAnswer answer = CurlClient::request({ QStringLiteral("-k"), https });
    QCOMPARE(answer.statusCode(), 200);
    QCOMPARE(answer.body, QByteArray("GET /echo /echo tls \n"));
    // No plain HTTP on that port.
    const CurlAnswer plain = CurlClient::request(
        { QStringLiteral("--max-time"), QStringLiteral("5"),
          QStringLiteral("http://127.0.0.1:%1/echo").arg(listener.serverPort()) });
    QCOMPARE(plain.status, QByteArray());
}

void TestHttpServer::tlsFilesThatCannotBeLoaded_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::newRow("missing files") << QByteArray("sslKeyFile=none.pem\nsslCertFile=none.pem\n");
    QTest::newRow("key only") << QByteArray("sslKeyFile=tls/key.pem\n");
    QTest::newRow("certificate as key")
        << QByteArray("sslKeyFile=tls/cert.pem\nsslCertFile=tls/cert.pem\n");
}

void TestHttpServer::tlsFilesThatCannotBeLoaded()
{
    QFETCH(QByteArray, keys);
    const QString path = QDir::temp().filePath(QStringLiteral("tls-bad.cfg"));
    QVERIFY(TestEnv::writeFile(path, "[restapi]\nhost=127.0.0.1\nport=0\n" + keys));
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("restapi"));
    HttpListener listener(&settings, m_handler.get());
    // Reported, and no fall-back to plain HTTP.
    QVERIFY(!listener.isListening());
}

void TestHttpServer::stopsWhileAHandlerWaits()
{
    m_handler->released = false;
    m_handler->blocked = 0;
    m_handler->unblocked = 0;
    QProcess client;
    client.start(QStringLiteral("curl"),
                 { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                   url(QStringLiteral("/block")) });
    QTRY_COMPARE_WITH_TIMEOUT(m_handler->blocked.load(), 1, 30000);
    m_listener->close(); // returns once the waiting handler gave up
    QCOMPARE(m_handler->unblocked.load(), 1);
    QVERIFY(!m_listener->isListening());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 30000);
    // Qt is done with them; the kernel may list them a moment longer.
    QTRY_COMPARE_WITH_TIMEOUT(handlerThreads(), 0, 30000);
}

ORVANE_TEST_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
