// The system's one arming rule, every joystick present and at 0, through
// each of its callers on a real facade against the microcontroller
// simulator: the arm toggle tapped in a window, POST "/arm" through curl and
// the JSON event "arm" from a WebSocket client. Only the row with every
// stick at 0 arms. One facade per process: the rows of the installation
// without `joystick_03` run in a process of their own
// (tst_armingrule_missing), and are skipped in the other.
#include "curlclient.h"
#include "facadefixture.h"
#include "systemeventservice.h"
#include "testmain.h"
#include "zkcomponents.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWebSocket>
#include <QtTest>

#include <memory>

namespace {
const QString ArmUrl = QStringLiteral("http://127.0.0.1:8080/api/1.0/arm");
const QUrl WebSocketUrl(QStringLiteral("ws://127.0.0.1:6259/"));
const QString ArmEvent = QStringLiteral(R"({"msgtype":"event","event":{"eventName":"arm"}})");
const QString JsonRefusal = QStringLiteral("ARM refused - a joystick is not at rest");
const QString ToggleRefusal
    = QStringLiteral("orvaneLink::armWhenJoysticksAtRest: a joystick is not at rest, not armed");
const QStringList Sticks = { QStringLiteral("joystick_01"), QStringLiteral("joystick_02"),
                             QStringLiteral("joystick_03"), QStringLiteral("joystick_04") };
const QString FullInstallation = QStringLiteral("four sticks");
const QString MissingInstallation = QStringLiteral("no joystick_03");
const QString InputTable = QStringLiteral("/.config/remoteInternalInputTags.csv");
const QByteArray ToggleDocument = "import QtQuick 2.9\n"
                                  "import \"qrc:/ZKComponents\"\n"
                                  "ZKArmToggle { x: 10; y: 10 }\n";
constexpr int WindowSide = 400;

// A stick's value as a row gives it.
struct Reading
{
    QString stick; // the one stick that differs from 0; empty: none
    QVariant value;
};
} // namespace

Q_DECLARE_METATYPE(Reading)

class TestArmingRule : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void rule_data();
    void rule();

private:
    // Builds the facade for `installation` on the process's first row;
    // false, skipping, when the process runs the other installation.
    bool ensureFacade(const QString& installation);
    // Every row starts selected, with every stick at an arrived 0.
    void startRow();
    void waitForState(SystemEventService::States state);
    int armRequests() const { return fixture.eventCount(McuSystemEventService::ArmRequest); }
    // Puts `value` into the tag as it stands: Tag::setValue keeps a value
    // that it takes as equal (a null number equals 0), so a text that no
    // row uses goes in first.
    void putValue(const QString& stick, const QVariant& value);

    // Each caller's try; true when the caller says it refused (the caller's
    // own sign), false when it says nothing.
    bool tapToggle();
    bool postArm();
    bool sendJsonArm();

    FacadeFixture fixture;
    QString installation;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
};

void TestArmingRule::startRow()
{
    if (fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt()
        == SystemEventService::ARMED_ENABLED)
        fixture.link->disarm();
    waitForState(SystemEventService::SELECTED);
    for (const QString& stick : Sticks)
        if (fixture.tag(stick))
            putValue(stick, QVariant(0));
}

void TestArmingRule::cleanupTestCase()
{
    window.reset();
    engine.reset();
    fixture.stopLogCapture();
}

bool TestArmingRule::ensureFacade(const QString& wanted)
{
    if (fixture.link)
        return installation == wanted;
    installation = wanted;
    const bool missing = wanted == MissingInstallation;
    if (!fixture.install(QStringLiteral("controlapp"), [missing](const QString& applications) {
            if (!missing)
                return true;
            const QString table = applications + InputTable;
            QByteArray rows;
            for (const QByteArray& line : TestEnv::readFile(table).split('\n'))
                if (!line.startsWith("joystick_03;"))
                    rows += line + '\n';
            return TestEnv::writeFile(table, rows.trimmed() + '\n');
        }))
        return false;
    if (!fixture.startPeers())
        return false;
    fixture.construct();
    waitForState(SystemEventService::SELECTED);

    ZKComponents::registerTypes();
    engine = std::make_unique<QQmlEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("orvaneLink"), fixture.link);
    engine->rootContext()->setContextProperty(QStringLiteral("tags"), fixture.link->getTags());
    window = std::make_unique<QQuickWindow>();
    window->resize(WindowSide, WindowSide);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

void TestArmingRule::waitForState(SystemEventService::States state)
{
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(), int(state),
        FacadeFixture::WaitMs);
}

void TestArmingRule::putValue(const QString& stick, const QVariant& value)
{
    Tag* tag = fixture.tag(stick);
    QVERIFY(tag);
    tag->setValue(QVariant(QStringLiteral("-")));
    tag->setValue(value);
}

bool TestArmingRule::tapToggle()
{
    QQmlComponent component(engine.get());
    component.setData(ToggleDocument, QUrl(QStringLiteral("qrc:/tst_armingrule/Toggle.qml")));
    std::unique_ptr<QQuickItem> toggle(qobject_cast<QQuickItem*>(component.create()));
    if (!toggle) {
        qWarning() << component.errorString();
        return false;
    }
    toggle->setParentItem(window->contentItem());
    if (!toggle->isEnabled()) {
        qWarning() << "the toggle is not enabled in SELECTED";
        return false;
    }
    const int before = fixture.logIndex(ToggleRefusal);
    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // The facade answers the tap at once, in this thread.
    const bool refused = fixture.logIndex(ToggleRefusal, before + 1) >= 0;
    if (refused
        && (toggle->property("requestPending").toBool() || toggle->property("checked").toBool()))
        qWarning() << "a refused tap moved the toggle";
    return refused && !toggle->property("requestPending").toBool();
}

bool TestArmingRule::postArm()
{
    const CurlAnswer answer
        = CurlClient::request({ QStringLiteral("-X"), QStringLiteral("POST"), ArmUrl });
    if (answer.statusCode() == 403 && answer.reason == "Joysticks not at rest")
        return true;
    if (answer.statusCode() != 200)
        qWarning() << "POST /arm answered" << answer.status << answer.reason;
    return false;
}

bool TestArmingRule::sendJsonArm()
{
    QWebSocket client;
    QStringList errors;
    connect(&client, &QWebSocket::textMessageReceived, [&errors](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains(QStringLiteral("error")))
            errors << message.value(QStringLiteral("error"))
                          .toObject()
                          .value(QStringLiteral("message"))
                          .toString();
    });
    client.open(WebSocketUrl);
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; },
                         FacadeFixture::WaitMs))
        return false;
    const int arms = armRequests();
    client.sendTextMessage(ArmEvent);
    // Either sign comes: the refusal, or the arm request at the firmware.
    (void)QTest::qWaitFor([&] { return !errors.isEmpty() || armRequests() > arms; },
                          FacadeFixture::WaitMs);
    return errors.contains(JsonRefusal);
}

void TestArmingRule::rule_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("arms");

    struct Case
    {
        const char* name;
        QString installation;
        Reading reading;
        bool arms;
    };
    const Case cases[] = {
        { "every stick at 0", FullInstallation, {}, true },
        { "joystick_02 at 1", FullInstallation, { Sticks[1], QVariant(1) }, false },
        { "joystick_03 at -1", FullInstallation, { Sticks[2], QVariant(-1) }, false },
        { "joystick_04 empty",
          FullInstallation,
          { Sticks[3], QVariant(QStringLiteral("")) },
          false },
        { "joystick_01 not a number",
          FullInstallation,
          { Sticks[0], QVariant(QStringLiteral("centre")) },
          false },
        // A tag from the tables holds its type's null value until the link
        // writes it.
        { "joystick_02 never arrived",
          FullInstallation,
          { Sticks[1], QVariant(QVariant::Int) },
          false },
        { "joystick_03 missing", MissingInstallation, {}, false },
    };
    const QStringList callers
        = { QStringLiteral("toggle"), QStringLiteral("REST"), QStringLiteral("JSON") };
    for (const Case& c : cases)
        for (const QString& caller : callers)
            QTest::addRow("%s, %s", c.name, qPrintable(caller))
                << c.installation << c.reading << caller << c.arms;
}

void TestArmingRule::rule()
{
    QFETCH(QString, installation);
    QFETCH(Reading, reading);
    QFETCH(QString, caller);
    QFETCH(bool, arms);
    if (!ensureFacade(installation))
        QSKIP("runs in a process of its own (tst_armingrule_missing)");
    startRow();
    if (!reading.stick.isEmpty())
        putValue(reading.stick, reading.value);
    QCOMPARE(fixture.link->joysticksAtRest(), arms);

    const int before = armRequests();
    bool refused = false;
    if (caller == QLatin1String("toggle"))
        refused = tapToggle();
    else if (caller == QLatin1String("REST"))
        refused = postArm();
    else
        refused = sendJsonArm();
    QCOMPARE(refused, !arms);
    if (arms) {
        waitForState(SystemEventService::ARMED_ENABLED);
        QCOMPARE(armRequests(), before + 1);
    } else {
        QCOMPARE(armRequests(), before);
        QCOMPARE(fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(),
                 int(SystemEventService::SELECTED));
    }
}

ORVANE_TEST_GUI_MAIN(TestArmingRule)
#include "tst_armingrule.moc"
