// The web services as a real browser meets them: headless Chromium, in the
// test's own network namespace, against the facade of a control-system
// application on the simulators. A page of the unit's own web root reads
// tags, receives a push and sets touch_mode over REST and over the
// WebSocket, each seen by a second client; a page served from another
// loopback port tries to arm over both and the microcontroller never sees
// an arm request. Screenshots of both pages go to
// "<build>/Testing/screenshots/tst_webbrowser/".
#include "curlclient.h"
#include "facadefixture.h"
#include "headlesschromium.h"
#include "originguard.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

namespace {
const QString UnitPage = QStringLiteral("http://127.0.0.1:8080/unitpage.html");
const QString ForeignPage = QStringLiteral("http://127.0.0.1:8081/foreignpage.html");
constexpr quint16 ForeignPort = 8081;
const QUrl WebSocketUrl(QStringLiteral("ws://127.0.0.1:6259/"));
constexpr int PageWidth = 1024;
constexpr int PageHeight = 768;
// Debian's interpreter, as the other tests that run Python.
const QString Python = QStringLiteral("/usr/bin/python3");
const QStringList Joysticks { "joystick_01", "joystick_02", "joystick_03", "joystick_04" };

QString pagesDir()
{
    return TestEnv::sourceDir() + QStringLiteral("/liborvanelink/tests/browser/");
}

QString screenshotPath(const QString& name)
{
    return TestEnv::binaryDir() + QStringLiteral("/Testing/screenshots/tst_webbrowser/") + name
        + QStringLiteral(".png");
}

// Copies a test page and the style both pages share into `root`.
bool copyPage(const QString& page, const QString& root)
{
    for (const QString& file : { page, QStringLiteral("page.css") })
        if (!QFile::copy(pagesDir() + file, root + QLatin1Char('/') + file))
            return false;
    return true;
}

// The installed application pushes touch_mode on every change, and its web
// root holds the unit's page.
bool prepare(const QString& applications)
{
    const QString app = applications + QStringLiteral("/controlapp");
    const QString table = app + QStringLiteral("/config/periodicdata.csv");
    return TestEnv::writeFile(table, TestEnv::readFile(table) + "touch_mode;\n")
        && copyPage(QStringLiteral("unitpage.html"), app + QStringLiteral("/html"));
}

// A second client of the JSON push interface, as a tool would be: no Origin.
struct PushClient
{
    PushClient()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }
    bool open()
    {
        socket.open(WebSocketUrl);
        return QTest::qWaitFor([this] { return !messages.isEmpty(); }, FacadeFixture::WaitMs);
    }
    // Whether a push has carried touch_mode with `mode`.
    bool sawTouchMode(int mode) const
    {
        for (const QJsonObject& message : messages) {
            const QJsonValue value = message.value("payload").toObject().value("touch_mode");
            if (!value.isUndefined() && value.toInt() == mode)
                return true;
        }
        return false;
    }
    QWebSocket socket;
    QList<QJsonObject> messages;
};
} // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void foreignPageCannotArm();
    void ownPageOverBothChannels();

private:
    QJsonValue inPage(const QString& expression);
    int touchMode() const { return fixture.tag(QStringLiteral("touch_mode"))->getValue().toInt(); }
    void waitForState(SystemEventService::States state);

    FacadeFixture fixture;
    OriginGuard* guard = nullptr;
    QTemporaryDir foreignRoot;
    QProcess foreignServer;
    HeadlessChromium browser;
};

void TestWebBrowser::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp"), prepare));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    waitForState(SystemEventService::SELECTED);
    guard = fixture.link->findChild<OriginGuard*>();
    QVERIFY(guard);

    // Another server on the unit's loopback address: any page it serves is
    // foreign to the unit.
    QVERIFY(foreignRoot.isValid());
    QVERIFY(copyPage(QStringLiteral("foreignpage.html"), foreignRoot.path()));
    foreignServer.setProcessChannelMode(QProcess::MergedChannels);
    foreignServer.start(Python,
                        { QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                          QString::number(ForeignPort), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                          foreignRoot.path() });
    QByteArray serverOutput;
    QVERIFY(QTest::qWaitFor(
        [&] {
            serverOutput += foreignServer.readAll();
            return serverOutput.contains("Serving HTTP");
        },
        FacadeFixture::WaitMs));

    QVERIFY2(browser.start(PageWidth, PageHeight),
             qPrintable(browser.errorString() + QLatin1Char('\n') + browser.browserLog()));
}

void TestWebBrowser::cleanupTestCase()
{
    foreignServer.terminate();
    foreignServer.waitForFinished(FacadeFixture::WaitMs);
    fixture.stopLogCapture();
}

QJsonValue TestWebBrowser::inPage(const QString& expression)
{
    bool ok = false;
    const QJsonValue value = browser.evaluate(expression, &ok);
    if (!ok)
        qWarning().noquote() << browser.errorString();
    return value;
}

void TestWebBrowser::waitForState(SystemEventService::States state)
{
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(), int(state),
        FacadeFixture::WaitMs);
}

// The page's requests reach the unit (a simple POST is sent without asking
// first, and the WebSocket handshake is made), so only the unit can refuse.
void TestWebBrowser::foreignPageCannotArm()
{
    waitForState(SystemEventService::SELECTED);
    for (const QString& name : Joysticks)
        fixture.tag(name)->setValue(QVariant(0));
    const int arms = fixture.eventCount(McuSystemEventService::ArmRequest);
    const quint64 restRefusals = guard->refusals(OriginGuard::Channel::Rest);
    const quint64 webSocketRefusals = guard->refusals(OriginGuard::Channel::WebSocket);

    QVERIFY2(browser.load(QUrl(ForeignPage)), qPrintable(browser.errorString()));
    const QJsonObject rest = inPage(QStringLiteral("armOverRest()")).toObject();
    QCOMPARE(rest.value("status").toInt(), 403);
    QCOMPARE(rest.value("reason").toString(), QStringLiteral("Invalid origin"));
    const QJsonObject webSocket = inPage(QStringLiteral("armOverWebSocket()")).toObject();
    QCOMPARE(webSocket.value("code").toInt(), 1008);
    QCOMPARE(webSocket.value("reason").toString(), QStringLiteral("Invalid origin"));
    QCOMPARE(webSocket.value("messages").toInt(), 0);
    QCOMPARE(guard->refusals(OriginGuard::Channel::Rest), restRefusals + 1);
    QCOMPARE(guard->refusals(OriginGuard::Channel::WebSocket), webSocketRefusals + 1);
    QVERIFY2(browser.screenshot(screenshotPath(QStringLiteral("foreign-page"))),
             qPrintable(browser.errorString()));

    QCOMPARE(fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(),
             int(SystemEventService::SELECTED));
    // A tool's arm and disarm go the same way behind anything the page got
    // through: once they are done, the microcontroller has seen everything
    // sent before them, and only the tool's arm.
    QCOMPARE(CurlClient::request({ QStringLiteral("-X"), QStringLiteral("POST"),
                                   QStringLiteral("http://127.0.0.1:8080/api/1.0/arm") })
                 .statusCode(),
             200);
    waitForState(SystemEventService::ARMED_ENABLED);
    QCOMPARE(CurlClient::request({ QStringLiteral("-X"), QStringLiteral("POST"),
                                   QStringLiteral("http://127.0.0.1:8080/api/1.0/disarm") })
                 .statusCode(),
             200);
    waitForState(SystemEventService::SELECTED);
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), arms + 1);
}

void TestWebBrowser::ownPageOverBothChannels()
{
    QVERIFY2(browser.load(QUrl(UnitPage)), qPrintable(browser.errorString()));
    PushClient second;
    QVERIFY(second.open());
    fixture.link->setTouchMode(1);
    QTRY_COMPARE_WITH_TIMEOUT(touchMode(), 1, FacadeFixture::WaitMs);

    const QJsonObject tags = inPage(QStringLiteral("readTags()")).toObject();
    QCOMPARE(tags.value("status").toInt(), 200);
    QCOMPARE(tags.value("tags").toObject().size(), fixture.link->getTags()->size());
    QCOMPARE(tags.value("tags").toObject().value("touch_mode").toInt(), 1);

    const QJsonObject push = inPage(QStringLiteral("openPush()")).toObject();
    QCOMPARE(push.value("msgtype").toString(), QStringLiteral("processdata"));
    QVERIFY(push.value("payload").toObject().contains("touch_mode"));

    // Over REST; the second client gets the push.
    QCOMPARE(inPage(QStringLiteral("setTouchModeRest(2)")).toInt(), 200);
    QCOMPARE(touchMode(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(second.sawTouchMode(2), FacadeFixture::WaitMs);

    // Over the WebSocket; the second client reads it over REST.
    QVERIFY(inPage(QStringLiteral("setTouchModeWebSocket(3)")).toInt() > 0);
    QCOMPARE(touchMode(), 3);
    const CurlAnswer read = CurlClient::request(
        { QStringLiteral("http://127.0.0.1:8080/api/1.0/tags/?id=touch_mode") });
    QCOMPARE(QJsonDocument::fromJson(read.body)
                 .object()
                 .value("payload")
                 .toObject()
                 .value("touch_mode")
                 .toInt(),
             3);
    QVERIFY(second.sawTouchMode(3));

    // The same request the foreign page made arms from the unit's own page.
    waitForState(SystemEventService::SELECTED);
    const int arms = fixture.eventCount(McuSystemEventService::ArmRequest);
    QCOMPARE(inPage(QStringLiteral("armRest()")).toInt(), 200);
    waitForState(SystemEventService::ARMED_ENABLED);
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), arms + 1);

    QVERIFY2(browser.screenshot(screenshotPath(QStringLiteral("unit-page"))),
             qPrintable(browser.errorString()));
    QVERIFY2(!browser.console().join(QLatin1Char('\n')).contains(QStringLiteral("uncaught")),
             qPrintable(browser.console().join(QLatin1Char('\n'))));
}

ORVANE_TEST_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
