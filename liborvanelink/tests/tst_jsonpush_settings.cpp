// The groups `websockets` and `udpserver` of "webservices.cfg" as the facade
// reads them at start-up: one facade per process, so each row runs in a
// process of its own.
#include "facadefixture.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>

namespace {
const QString ConfigPath = QStringLiteral("/controlapp/config/webservices.cfg");
constexpr quint16 UdpOutPort = 6260;

bool webSocketAnswers(quint16 port)
{
    QWebSocket client;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    return QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 3000);
}

// Times between periodic pushes as the out port sees them.
QVector<qint64> udpPeriods(int count)
{
    QUdpSocket out;
    if (!out.bind(QHostAddress(QHostAddress::LocalHost), UdpOutPort))
        return {};
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> at;
    (void)QTest::qWaitFor(
        [&] {
            while (out.hasPendingDatagrams()) {
                const QJsonObject m
                    = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
                if (m.value("trigger") == "periodicupdate")
                    at << clock.elapsed();
            }
            return at.size() > count;
        },
        FacadeFixture::WaitMs);
    QVector<qint64> periods;
    for (int i = 1; i < at.size(); ++i)
        periods << at.at(i) - at.at(i - 1);
    return periods;
}
// Times between periodic pushes as a WebSocket client sees them.
QVector<qint64> webSocketPeriods(int count)
{
    QWebSocket client;
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> at;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) {
        if (QJsonDocument::fromJson(text.toUtf8()).object().value("trigger") == "periodicupdate")
            at << clock.elapsed();
    });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:6259/")));
    (void)QTest::qWaitFor([&] { return at.size() > count; }, 3 * FacadeFixture::WaitMs);
    QVector<qint64> periods;
    for (int i = 1; i < at.size(); ++i)
        periods << at.at(i) - at.at(i - 1);
    return periods;
}
} // namespace

class TestJsonPushSettings : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { fixture.stopLogCapture(); }
    void settings_data();
    void settings();

private:
    FacadeFixture fixture;
};

void TestJsonPushSettings::settings_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::newRow("websockets alone") << QByteArray("[websockets]\nenabled=true\n");
    QTest::newRow("intervals raised") << QByteArray("[websockets]\nenabled=true\ninterval=100\n"
                                                    "[udpserver]\nenabled=true\ninterval=100\n");
    QTest::newRow("port out of range") << QByteArray("[websockets]\nenabled=true\nport=70000\n"
                                                     "[udpserver]\nenabled=true\ninport=-1\n");
    QTest::newRow("udp port taken") << QByteArray("[udpserver]\nenabled=true\ninport=6261\n");
}

void TestJsonPushSettings::settings()
{
    QFETCH(QByteArray, config);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    QUdpSocket squatter;
    if (row == QLatin1String("udp port taken"))
        QVERIFY(squatter.bind(QHostAddress(QHostAddress::LocalHost), 6261));
    QVERIFY(fixture.install(QStringLiteral("controlapp"), [&](const QString& applications) {
        return TestEnv::writeFile(applications + ConfigPath, config);
    }));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    const QString settingsPath = fixture.applicationsDir + ConfigPath;

    if (row == QLatin1String("websockets alone")) {
        QVERIFY(fixture.log->contains(
            QStringLiteral("JsonInterfaceWebSocketServer listening on \"127.0.0.1\" port 6259")));
        QVERIFY(fixture.log->contains(
            QStringLiteral("UdpSocket JsonInterface disabled in \"%1\"").arg(settingsPath)));
        QVERIFY(
            fixture.log->contains(QStringLiteral("REST API disabled in \"%1\"").arg(settingsPath)));
        QVERIFY(webSocketAnswers(6259));
        const QVector<qint64> periods = webSocketPeriods(2);
        QCOMPARE(periods.size(), 2);
        for (qint64 period : periods)
            QVERIFY2(period >= 1900, qPrintable(QString::number(period)));
    } else if (row == QLatin1String("intervals raised")) {
        // Periods are read from arrival times: a push that arrives late makes
        // the next period short, never the longest one. So the longest period
        // shows the raised interval, and none reaches the default of 2000 ms.
        const QVector<qint64> periods = udpPeriods(3);
        QCOMPARE(periods.size(), 3);
        QVERIFY2(*std::max_element(periods.begin(), periods.end()) >= 190,
                 qPrintable(QString::number(*std::max_element(periods.begin(), periods.end()))));
        const QVector<qint64> webPeriods = webSocketPeriods(3);
        QCOMPARE(webPeriods.size(), 3);
        const qint64 longest = *std::max_element(webPeriods.begin(), webPeriods.end());
        QVERIFY2(longest >= 475 && longest < 1900, qPrintable(QString::number(longest)));
    } else if (row == QLatin1String("port out of range")) {
        QVERIFY(fixture.log->contains(
            QStringLiteral("WebServices: \"websockets/port\" is no port number: \"70000\"")));
        QVERIFY(fixture.log->contains(
            QStringLiteral("WebServices: \"udpserver/inport\" is no port number: \"-1\"")));
        QVERIFY(!fixture.log->contains(QStringLiteral("JsonInterfaceWebSocketServer listening")));
        QVERIFY(!webSocketAnswers(4464)); // 70000 wrapped
        QVERIFY(!webSocketAnswers(6259));
    } else {
        QVERIFY(fixture.log->contains(QStringLiteral(
            "JsonInterfaceUdpServer could not bind to QHostAddress(\"127.0.0.1\") 6261")));
        // Pushes go out all the same.
        QVERIFY(!udpPeriods(2).isEmpty());
    }
}

ORVANE_TEST_MAIN(TestJsonPushSettings)
#include "tst_jsonpush_settings.moc"
