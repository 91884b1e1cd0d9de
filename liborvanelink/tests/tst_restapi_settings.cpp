// The web-service settings as the facade reads them at start-up: one
// facade per process, so each row runs in a process of its own.
#include "curlclient.h"
#include "facadefixture.h"
#include "testmain.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
constexpr quint16 RestPort = 8080;
const QString ConfigPath = QStringLiteral("/controlapp/config/webservices.cfg");

// Keeps a connection open after one answer: its handler thread stays taken.
bool holdConnection(QTcpSocket* socket)
{
    socket->connectToHost(QStringLiteral("127.0.0.1"), RestPort);
    if (!socket->waitForConnected(FacadeFixture::WaitMs))
        return false;
    socket->write("GET /api/1.0/tags/?id=state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return QTest::qWaitFor([socket] { return socket->bytesAvailable() > 0; }, FacadeFixture::WaitMs)
        && socket->readAll().startsWith("HTTP/1.1 200 ");
}
} // namespace

class TestRestApiSettings : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { fixture.stopLogCapture(); }
    void settings_data();
    void settings();

private:
    FacadeFixture fixture;
};

void TestRestApiSettings::settings_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::newRow("maxThreads at the top level")
        << QByteArray("maxThreads=4\n[restapi]\nenabled=true\nhost=127.0.0.1\nport=8080\n");
    QTest::newRow("maxThreads in restapi is not seen")
        << QByteArray("[restapi]\nenabled=true\nhost=127.0.0.1\nport=8080\nmaxThreads=4\n");
    QTest::newRow("disabled") << QByteArray(
        "[restapi]\nenabled=false\nhost=127.0.0.1\nport=8080\n");
    QTest::newRow("path stored back")
        << QByteArray("[restapi]\nenabled=true\nhost=127.0.0.1\nport=8080\npath=\n");
    QTest::newRow("no configuration file") << QByteArray();
}

void TestRestApiSettings::settings()
{
    QFETCH(QByteArray, config);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(fixture.install(QStringLiteral("controlapp"), [&](const QString& applications) {
        QFile::remove(applications + ConfigPath);
        return config.isNull() || TestEnv::writeFile(applications + ConfigPath, config);
    }));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    const QString settingsPath = fixture.applicationsDir + ConfigPath;

    if (row == QLatin1String("no configuration file")) {
        QVERIFY(fixture.log->contains(
            QStringLiteral("WebServices not started, no configuration file \"%1\"")
                .arg(settingsPath)));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), RestPort);
        QVERIFY(!socket.waitForConnected(FacadeFixture::WaitMs));
    } else if (row == QLatin1String("disabled")) {
        QVERIFY(
            fixture.log->contains(QStringLiteral("REST API disabled in \"%1\"").arg(settingsPath)));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), RestPort);
        QVERIFY(!socket.waitForConnected(FacadeFixture::WaitMs));
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    } else if (row == QLatin1String("path stored back")) {
        QTRY_VERIFY_WITH_TIMEOUT(TestEnv::readFile(settingsPath).contains("path=../html"),
                                 FacadeFixture::WaitMs);
        const QByteArray index = TestEnv::readFile(fixture.applicationsDir
                                                   + QStringLiteral("/controlapp/html/index.html"));
        const CurlAnswer answer = CurlClient::request({ QStringLiteral("http://127.0.0.1:8080/") });
        QCOMPARE(answer.statusCode(), 200);
        QCOMPARE(answer.body, index);
    } else {
        const bool limited = row == QLatin1String("maxThreads at the top level");
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(holdConnection(held.back().get()));
        }
        const CurlAnswer answer = CurlClient::request(
            { QStringLiteral("http://127.0.0.1:8080/api/1.0/tags/?id=state") });
        QCOMPARE(answer.statusCode(), limited ? 503 : 200);
    }
}

ORVANE_TEST_MAIN(TestRestApiSettings)
#include "tst_restapi_settings.moc"
