// The service application's screen, driven like a technician would: the real
// start-up and "qml/main.qml" in the process, inside a copy of the fixture
// installation, on the real facade (the microcontroller simulator feeds the
// encoder's tags), with the pairing simulator on 127.0.0.1:9123, the cable
// interface eth0 in the test's own network namespace and a local "KRLauncher"
// server recording what the facade sends. What QML is given, the list, the
// confirmation, the progress through a list answer, every failure in words
// until dismissed, the way back to the dashboard and the restart.
// Screenshots of each go to
// "Testing/screenshots/tst_serviceappscreen/<name>-<screen width>.png".
#include "../../liborvanelink/tests/facadefixture.h"
#include "../submodules/KRPairService/tests/treesnapshot.h"
#include "appdatabase.h"
#include "dummyeth0.h"
#include "logcapture.h"
#include "pairclient.h"
#include "pairingserver.h"
#include "serviceappstartup.h"
#include "testmain.h"
#include "versioncheck.h"
#include "zkencoderapi.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <cstdio>

namespace {

constexpr int WaitMs = 30000;
const QString CableAddress = QStringLiteral("127.0.0.2/32");
// The applications directory is a small file system of its own: the large
// offer does not fit.
constexpr const char* SmallFileSystemSize = "size=8m";
constexpr qint64 LargeOfferBytes = 12 * 1024 * 1024;
bool smallFileSystem = false;

// Warnings from before the test run (the documents' loading), for the check
// that no QML warning was written.
QStringList& earlyMessages()
{
    static QStringList messages;
    return messages;
}
QtMessageHandler previousHandler = nullptr;
void recordEarly(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        earlyMessages().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// A warning of the QML engine names its document and line; a binding loop,
// a TypeError or a ReferenceError is a fault of the screen. Debug and info
// lines (a component's own console.log) are not looked at.
bool isQmlWarning(const QString& message)
{
    return message.contains(QLatin1String(".qml:"))
        || message.contains(QLatin1String("Binding loop"))
        || message.contains(QLatin1String("TypeError"))
        || message.contains(QLatin1String("ReferenceError"));
}

QByteArray tagTable(const QByteArray& rows)
{
    return "tag;label;value\nTag;Label;Value\nname;Name;x\n" + rows;
}

QByteArray pattern(int bytes)
{
    QByteArray data(bytes, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 131 + i / 7);
    return data;
}

// The program's own directory in the installation: its configuration (a
// copy of the plain application's) and its "qml" folder from the sources.
bool installServiceApp(const QString& applications)
{
    const QString own = applications + QStringLiteral("/KRServiceApp");
    return TestEnv::copyTree(applications + QStringLiteral("/plainapp/config"), own + "/config")
        && TestEnv::copyTree(TestEnv::sourceDir() + QStringLiteral("/KRServiceApp/qml"),
                             own + QStringLiteral("/qml"));
}

} // namespace

class TestServiceAppScreen : public QObject
{
    Q_OBJECT
public:
    TestServiceAppScreen(ServiceAppStartup* startup, FacadeFixture* fixture, PairingServer* server,
                         QString served)
        : startup(startup)
        , fixture(fixture)
        , server(server)
        , served(std::move(served))
    {
    }

private:
    QQuickWindow* window() const
    {
        return qobject_cast<QQuickWindow*>(startup->engine()->rootObjects().first());
    }
    QQuickItem* view() const
    {
        return window()->property("currentGeneratedView").value<QQuickItem*>();
    }
    QQuickItem* child(const char* name) const
    {
        return view() ? view()->property(name).value<QQuickItem*>() : nullptr;
    }
    QString screenState() const { return view()->property("screenState").toString(); }
    QQuickItem* card(int index) const
    {
        QVariant result;
        QMetaObject::invokeMethod(view(), "card", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, index));
        return result.value<QQuickItem*>();
    }
    QQuickItem* installButton(int index) const
    {
        QQuickItem* found = card(index);
        return found ? found->property("installButton").value<QQuickItem*>() : nullptr;
    }
    QQuickItem* popupButton(const char* popup) const
    {
        return child(popup)->property("button").value<QQuickItem*>();
    }
    QString popupText(const char* popup) const
    {
        return child(popup)->property("description").toString();
    }
    int cardCount() const { return child("list")->property("count").toInt(); }

    void click(QQuickItem* item)
    {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void save(const QString& name)
    {
        QTest::qWait(0);
        const QString dir = TestEnv::binaryDir() + "/Testing/screenshots/tst_serviceappscreen";
        QDir().mkpath(dir);
        const QString path
            = dir + "/" + name + "-" + QString::number(window()->screen()->size().width()) + ".png";
        QVERIFY(window()->grabWindow().save(path));
        qInfo("screenshot %s", qPrintable(path));
    }
    // Turns the encoder by `steps` notches: its 8-bit counter moves on.
    void turnEncoder(int steps)
    {
        Tag* counter = fixture->tag(QStringLiteral("encoder_value"));
        const int now = counter->getValue().toInt();
        counter->setValue(QVariant(((now + steps) % 256 + 256) % 256));
    }
    void pressSwitch()
    {
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(1));
        QTest::qWait(50);
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(0));
    }
    QString systemCommands() const
    {
        return QString::fromUtf8(
            TestEnv::readFile(TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName));
    }
    int appRequests() const
    {
        int count = 0;
        for (const PairingServer::Record& record : server->records())
            count += record.request.kind == PairingCodec::Request::Kind::App ? 1 : 0;
        return count;
    }
    int cardOf(const QString& name) const
    {
        for (int i = 0; i < cardCount(); ++i)
            if (card(i) && card(i)->property("name").toString() == name)
                return i;
        return -1;
    }
    // Install, then Install in the confirmation, both by touch.
    void installByTouch(const QString& name)
    {
        const int index = cardOf(name);
        QVERIFY(index >= 0);
        click(installButton(index));
        QTRY_COMPARE(screenState(), QStringLiteral("confirm"));
        click(popupButton("confirmPopup"));
    }
    void waitForConnection(int connections)
    {
        QTRY_VERIFY_WITH_TIMEOUT(log->count("------PairClient::socketConnected") >= connections,
                                 WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(cardCount(), 3, WaitMs);
    }

    ServiceAppStartup* startup;
    FacadeFixture* fixture;
    PairingServer* server;
    QString served;
    std::unique_ptr<LogCapture> log;

private slots:
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        QTRY_VERIFY_WITH_TIMEOUT(view() != nullptr, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherSocket != nullptr, WaitMs);
        // The C-link is up with a fair signal, as the microcontroller tells it.
        QVERIFY(fixture->sendProcessValue(QStringLiteral("c_link_status"), 1));
        QVERIFY(fixture->sendProcessValue(QStringLiteral("c_link_rssi"), 70));
        QTRY_COMPARE_WITH_TIMEOUT(fixture->tag(QStringLiteral("c_link_rssi"))->getValue().toInt(),
                                  70, WaitMs);
        // The wide screen's battery reading, as the narrow one's fixture value.
        fixture->tag(QStringLiteral("win_ru_battery"))
            ->setValue(fixture->tag(QStringLiteral("ru_battery"))->getValue());
    }

    // The ZK library's five beside the program's own two.
    void setsTheSevenContextProperties()
    {
        QQmlContext* context = startup->engine()->rootContext();
        const auto object = [context](const char* name) {
            return context->contextProperty(QLatin1String(name)).value<QObject*>();
        };
        OrvaneLink* link = startup->orvaneLink();
        QCOMPARE(object("orvaneLink"), static_cast<QObject*>(link));
        QCOMPARE(object("versionCheck"), static_cast<QObject*>(startup->versionCheck()));
        QCOMPARE(object("encoderAPI"), static_cast<QObject*>(startup->encoderAPI()));
        QCOMPARE(object("tags"), static_cast<QObject*>(link->getTags()));
        QCOMPARE(object("apps"), static_cast<QObject*>(link->getApps()));
        QCOMPARE(object("pairClient"), static_cast<QObject*>(startup->pairClient()));
        const QVariant dir = context->contextProperty(QStringLiteral("applicationDir"));
        QCOMPARE(dir.userType(), int(QMetaType::QString));
        QVERIFY2(dir.toString().endsWith(QLatin1String("/Applications/KRServiceApp")),
                 qPrintable(dir.toString()));
    }

    void theListShows()
    {
        QTRY_COMPARE_WITH_TIMEOUT(cardCount(), 3, WaitMs);
        QCOMPARE(screenState(), QStringLiteral("list"));
        const QStringList expected
            = { "Crane|1.2.0|user", "Service Tools|2.0.1|system", "Large Crane|3.0.0|user" };
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(card(i));
            QCOMPARE(QStringList({ card(i)->property("name").toString(),
                                   card(i)->property("version").toString(),
                                   card(i)->property("type").toString() })
                         .join('|'),
                     expected.at(i));
            QVERIFY(installButton(i)->isVisible());
        }
        QVERIFY(!child("emptyText")->isVisible());
        QVERIFY(child("closeItem")->isVisible());
        QCOMPARE(child("closeItem")->property("text").toString(), QStringLiteral("Close app"));
        // The library's header with its date, battery and link icons.
        QQuickItem* header = window()->property("header").value<QQuickItem*>();
        QVERIFY(header);
        QVERIFY(header->property("dateTime").value<QQuickItem*>()->isVisible());
        QVERIFY(header->property("battery").value<QQuickItem*>()->isVisible());
        QVERIFY(header->property("cLink").value<QQuickItem*>()->isVisible());
        save("list");
    }

    void installAsksFirst()
    {
        click(installButton(0));
        QTRY_COMPARE(screenState(), QStringLiteral("confirm"));
        QVERIFY(child("confirmPopup")->isVisible());
        QVERIFY(popupText("confirmPopup").contains("Crane 1.2.0"));
        QVERIFY(popupText("confirmPopup").contains("The unit restarts when the install succeeds."));
        QCOMPARE(popupButton("confirmPopup")->property("label").toString(),
                 QStringLiteral("Install"));
        QCOMPARE(child("cancelButton")->property("label").toString(), QStringLiteral("Cancel"));
        save("confirmation");
        click(child("cancelButton"));
        QTRY_COMPARE(screenState(), QStringLiteral("list"));
        QVERIFY(!child("confirmPopup")->isVisible());
        QTest::qWait(200);
        QCOMPARE(appRequests(), 0);
    }

    void theEncoderChoosesAndActs()
    {
        QCOMPARE(view()->property("focusIndex").toInt(), 0);
        turnEncoder(1);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 1);
        pressSwitch();
        QTRY_COMPARE(screenState(), QStringLiteral("confirm"));
        QVERIFY(popupText("confirmPopup").contains("Service Tools 2.0.1"));
        // Cancel is chosen first; one notch back is Install, and on again Cancel.
        QCOMPARE(view()->property("focusIndex").toInt(), 1);
        turnEncoder(-1);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 0);
        turnEncoder(1);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 1);
        pressSwitch();
        QTRY_COMPARE(screenState(), QStringLiteral("list"));
        // Past the last card the close item is chosen, and no further.
        turnEncoder(10);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 3);
        turnEncoder(-10);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 0);
        QTest::qWait(200);
        QCOMPARE(appRequests(), 0);
        QVERIFY(fixture->launcherBytes.isEmpty());
    }

    // The header's trigger puts the notification centre over the view, and
    // takes it away again; meanwhile the encoder acts on nothing beneath.
    void theNotificationCentreOpensAndCloses()
    {
        QQuickItem* header = window()->property("header").value<QQuickItem*>();
        QQuickItem* trigger = header->property("trigger").value<QQuickItem*>();
        click(trigger);
        QTRY_VERIFY(window()->property("notificationCenterIsOpen").toBool());
        QTRY_VERIFY(!view()->isVisible());
        turnEncoder(1);
        pressSwitch();
        QTest::qWait(200);
        QCOMPARE(screenState(), QStringLiteral("list"));
        QCOMPARE(view()->property("focusIndex").toInt(), 0);
        click(trigger);
        QTRY_VERIFY(!window()->property("notificationCenterIsOpen").toBool());
        QTRY_VERIFY(view()->isVisible());
    }

    void failuresAreShownUntilDismissed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no address on the cable interface") << "no-address"
                                                           << "Crane"
                                                           << "The cable interface has no address."
                                                           << "";
        QTest::newRow("no connection to the base unit")
            << "no-server"
            << "Crane"
            << "There is no connection to the base unit."
            << "";
        QTest::newRow("connection lost during the transfer")
            << "close-mid"
            << "Crane"
            << "The connection to the base unit was lost during the transfer."
            << "";
        QTest::newRow("wrong checksum") << "wrong-checksum"
                                        << "Crane"
                                        << "The application arrived damaged: its checksum is wrong."
                                        << "";
        QTest::newRow("fileName refused")
            << "file-name"
            << "Crane"
            << "The base unit named a folder that cannot be installed."
            << "\"KRLauncher\"";
        QTest::newRow("an archive entry refused")
            << "hostile"
            << "Crane"
            << "The application holds an entry that cannot be installed."
            << "\"Crane/../x\"";
        QTest::newRow("no space left") << "no-space"
                                       << "Large Crane"
                                       << "There is no space left on the unit."
                                       << "";
        QTest::newRow("unpacking failed") << "cut-archive"
                                          << "Crane"
                                          << "The application could not be unpacked."
                                          << "";
        QTest::newRow("the reboot could not be started")
            << "no-reboot"
            << "Crane"
            << "The unit could not be restarted into the application."
            << "the reboot could not be started";
    }

    void failuresAreShownUntilDismissed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, application);
        QFETCH(QString, words);
        QFETCH(QString, detail);
        if (fault == "no-space" && !smallFileSystem)
            QSKIP("needs a small file system of the test's own (the isolated harness as root)");
        QTRY_COMPARE_WITH_TIMEOUT(cardCount(), 3, WaitMs);
        const QString applications = fixture->applicationsDir;
        const auto before = TreeSnapshot::of(applications);
        const int connections = log->count("------PairClient::socketConnected");
        const int noAddress = log->count("No ip address");
        const int refused = log->count("The connection was refused by the peer");
        const QString commands = TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName;

        if (fault == "no-address" || fault == "no-server") {
            server->close();
            // The client has seen it: its next attempt to connect says so.
            if (fault == "no-address") {
                QCOMPARE(QProcess::execute("ip", { "addr", "flush", "dev", "eth0" }), 0);
                QTRY_VERIFY_WITH_TIMEOUT(log->count("No ip address") > noAddress, WaitMs);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(
                    log->count("The connection was refused by the peer") > refused, WaitMs);
            }
        } else if (fault == "close-mid") {
            server->faults().closeMidMessage = true;
        } else if (fault == "wrong-checksum") {
            server->faults().wrongChecksum = true;
        } else if (fault == "file-name") {
            server->faults().overrideFileName = true;
            server->faults().fileName = QStringLiteral("KRLauncher");
        } else if (fault == "hostile") {
            server->faults().hostileKind = "dotdot";
        } else if (fault == "cut-archive") {
            server->faults().cutArchive = true;
        } else if (fault == "no-reboot") {
            // The host seam cannot record the command: it was not started.
            QVERIFY(QDir().mkpath(commands));
        }

        installByTouch(application);
        QTRY_COMPARE_WITH_TIMEOUT(screenState(), QStringLiteral("failed"), WaitMs);
        QVERIFY(child("failurePopup")->isVisible());
        const QString text = popupText("failurePopup");
        QVERIFY2(text.startsWith(words), qPrintable(text));
        QVERIFY2(text.contains(detail), qPrintable(text));
        if (fault == "hostile")
            save("failure");
        // Shown until dismissed, whatever the client does meanwhile: its next
        // poll (a list, or another attempt to connect) changes nothing.
        PairClient* client = startup->pairClient();
        QSignalSpy listed(client, &PairClient::applicationListChanged);
        const int attempts
            = log->count("No ip address") + log->count("The connection was refused by the peer");
        QTRY_VERIFY_WITH_TIMEOUT(listed.count() > 0
                                     || log->count("No ip address")
                                             + log->count("The connection was refused by the peer")
                                         > attempts,
                                 WaitMs);
        QCOMPARE(screenState(), QStringLiteral("failed"));
        click(popupButton("failurePopup"));
        QTRY_COMPARE(screenState(), QStringLiteral("list"));
        QVERIFY(!child("failurePopup")->isVisible());

        server->faults() = PairingServer::Faults();
        if (fault == "no-reboot") {
            QVERIFY(QDir(commands).removeRecursively());
            // Installed, not restarted: the unit asks for a restart by hand.
            QVERIFY(QFileInfo(applications + "/Crane/config/app.csv").isFile());
        } else {
            QCOMPARE(TreeSnapshot::of(applications), before);
            QVERIFY(systemCommands().isEmpty());
        }
        if (fault == "no-address")
            QCOMPARE(QProcess::execute("ip", { "addr", "add", CableAddress, "dev", "eth0" }), 0);
        if (fault == "no-address" || fault == "no-server") {
            QVERIFY(server->listen(QHostAddress(QStringLiteral("127.0.0.1"))));
            waitForConnection(connections + 1);
        }
        // Install is usable again.
        QTRY_COMPARE_WITH_TIMEOUT(cardCount(), 3, WaitMs);
        QVERIFY(installButton(cardOf(application))->isVisible());
        QCOMPARE(view()->property("focusIndex").toInt(), 0);
    }

    void closeAppReachesTheLauncher()
    {
        QCOMPARE(screenState(), QStringLiteral("list"));
        QVERIFY(fixture->launcherBytes.isEmpty());
        click(child("closeItem"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appClose"), WaitMs);
        QCOMPARE(fixture->launcherBytes, QByteArray("appClose"));
    }

    // Last of the run: the unit stays restarting.
    void successShowsRestartingThroughAListAnswer()
    {
        QTRY_COMPARE_WITH_TIMEOUT(cardCount(), 3, WaitMs);
        // A list answer comes before the application, which comes slowly.
        server->faults().listBeforeApp = true;
        server->faults().chunkBytes = 2048;
        server->faults().intervalMs = 10;
        PairClient* client = startup->pairClient();
        QSignalSpy finished(client, &PairClient::pairFinished);
        QSignalSpy listed(client, &PairClient::applicationListChanged);
        // By the encoder this time: the first card, Install.
        turnEncoder(-3);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 0);
        pressSwitch();
        QTRY_COMPARE(screenState(), QStringLiteral("confirm"));
        turnEncoder(-1);
        QTRY_COMPARE(view()->property("focusIndex").toInt(), 0);
        pressSwitch();
        QTRY_COMPARE(screenState(), QStringLiteral("transfer"));
        QQuickItem* panel = child("transferPanel");
        QVERIFY(panel->isVisible());
        QVERIFY(!child("closeItem")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(view()->property("progress").toDouble() > 0.2, WaitMs);
        // The list's answer ended a transfer of the client's, not this one.
        QVERIFY(finished.count() >= 1);
        QVERIFY(listed.count() >= 1);
        QCOMPARE(screenState(), QStringLiteral("transfer"));
        QVERIFY(view()->property("progress").toDouble() < 1.0);
        QVERIFY(panel->isVisible());
        QVERIFY(!installButton(0) || !installButton(0)->isVisible());
        save("progress");

        QTRY_COMPARE_WITH_TIMEOUT(screenState(), QStringLiteral("restarting"), WaitMs);
        QVERIFY(child("restartingPanel")->isVisible());
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
        QCOMPARE(TreeSnapshot::of(fixture->applicationsDir + "/Crane"),
                 TreeSnapshot::of(served + "/Crane"));
        save("success");
        // Lists that still come change nothing.
        const int lists = listed.count();
        QTRY_VERIFY_WITH_TIMEOUT(listed.count() > lists, WaitMs);
        QCOMPARE(screenState(), QStringLiteral("restarting"));
    }

    // A row that failed half-way leaves no popup or fault to the next.
    void cleanup()
    {
        server->faults() = PairingServer::Faults();
        const QString state = screenState();
        if (state == QLatin1String("confirm") || state == QLatin1String("failed"))
            QMetaObject::invokeMethod(view(), "backToList");
    }

    void cleanupTestCase()
    {
        QStringList messages = earlyMessages();
        for (const LogCapture::Entry& entry : log->entries()) {
            if (entry.type != QtDebugMsg && entry.type != QtInfoMsg)
                messages.append(entry.text);
        }
        log.reset();
        for (const QString& message : messages)
            QVERIFY2(!isQmlWarning(message), qPrintable(message));
    }
};

namespace {

// What the pairing simulator offers: Crane (with some data, so a slow
// transfer takes a while), Service Tools and one that cannot fit.
bool layOutOffers(const QString& served, PairingServer* server)
{
    const QString crane = served + "/Crane";
    const QString tools = served + "/ServiceTools";
    const QString large = served + "/LargeCrane";
    if (!TestEnv::writeFile(crane + "/config/app.csv", tagTable("BUID;Base unit;7\n"))
        || !TestEnv::writeFile(crane + "/Crane", "#!/bin/sh\necho Crane\n")
        || !TestEnv::writeFile(crane + "/data.bin", pattern(192 * 1024))
        || !TestEnv::writeFile(tools + "/config/app.csv", tagTable(""))
        || !TestEnv::writeFile(large + "/config/app.csv", tagTable("")))
        return false;
    QFile big(large + "/data.bin");
    if (!big.open(QIODevice::WriteOnly) || !big.resize(LargeOfferBytes))
        return false;
    big.close();
    server->setOffers({ { { "Crane", "1.2.0", "user", "/base/Crane" }, crane },
                        { { "Service Tools", "2.0.1", "system", "/base/ServiceTools" }, tools },
                        { { "Large Crane", "3.0.0", "user", "/base/LargeCrane" }, large } });
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    static FacadeFixture fixture;
    const QString applications = TestEnv::deviceRoot() + QStringLiteral("/home/root/Applications");
    QDir().mkpath(applications);
    smallFileSystem = QProcess::execute(QStringLiteral("mount"),
                                        { "-t", "tmpfs", "-o", SmallFileSystemSize,
                                          "orvane-test-small", applications })
        == 0;
    const bool installed = fixture.install(QStringLiteral("KRServiceApp"), installServiceApp);
    fixture.stopLogCapture();
    ServiceAppStartup startup(argc, argv);
    const QString served = TestEnv::deviceRoot() + QStringLiteral("/served");
    PairingServer server;
    if (!installed || !fixture.startPeers() || !DummyEth0::add(CableAddress)
        || !layOutOffers(served, &server)
        || !server.listen(QHostAddress(QStringLiteral("127.0.0.1")))) {
        std::fprintf(stderr, "the installation, eth0 or the simulators could not be set up\n");
        return 1;
    }
    previousHandler = qInstallMessageHandler(recordEarly);
    const bool started = startup.start();
    qInstallMessageHandler(previousHandler);
    if (!started) {
        std::fprintf(stderr, "the service application made no window\n");
        return 1;
    }
    fixture.link = startup.orvaneLink();
    TestServiceAppScreen test(&startup, &fixture, &server, served);
    const int status = TestMain::exec(&test, 1, argv);
    fixture.stopSimulator();
    DummyEth0::remove();
    if (smallFileSystem) // lazily: the facade's threads may still hold a file there
        QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), applications });
    return status;
}

#include "tst_serviceappscreen.moc"
