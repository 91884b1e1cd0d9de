/*
 * Runs WifiSetupAndStatus against a simulated NetworkManager and checks what it leaves behind. One
 * private bus serves the whole run, while each test gets a new simulator with the "normal"
 * scenario and a new tag database whose g_link_rssi starts at 1. A test changes the scenario or
 * the simulator's model, then calls the handler, mostly directly on the test's own thread. Results
 * are read from the tag for signal strength, from the model's recorded calls and profiles for
 * connecting, and from LogCapture for messages. The last test starts the handler in a thread of
 * its own and waits for the same effects.
 */
#include "logcapture.h"
#include "networkmanagersim.h"
#include "nmscenario.h"
#include "privatebus.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"
#include "wifisetupandstatus.h"

#include <QDir>
#include <QThread>
#include <QtTest>

// The WiFi handler against the NetworkManager simulator on a private system
// bus: the signal strength it publishes, how it rewrites and re-activates
// profile "wlan0", and that its log never shows the passphrase.
class TestWifiSetupAndStatus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void strength_data();
    void strength();
    void strengthWithoutTagIsDropped();
    void steadyPollListsDevicesOnce();
    void strengthFollowsTheDevice();
    void connectRewritesOnlyNameAndPassphrase();
    void connectWithTwoProfilesUsesTheLast();
    void connectWithoutProfile();
    void connectWithUpdateError();
    void connectWithoutNetworkManager();
    void networkNames_data();
    void networkNames();
    void passphraseIsNeverLogged_data();
    void passphraseIsNeverLogged();
    void runsInItsOwnThreadAsStarted();

private:
    // One recorded call. For Update, arguments holds the profile's object path instead of the
    // settings that were sent.
    struct Step
    {
        QString member;
        QStringList arguments;
    };
    // The calls that change NetworkManager's state, in order.
    QList<Step> changes() const;
    // Counts in the model's order; the tests use index 1 for the first "wlan0" profile.
    QString profilePath(int index) const { return sim->model().profiles().at(index).path; }
    // Several active connections may share one profile id, so this returns a list, as the model
    // stands at the time of the call.
    QStringList activePaths(const QString& id) const;

    // Declared before the simulator and so destroyed after it.
    PrivateBus bus;
    QScopedPointer<NetworkManagerSim> sim;
    QScopedPointer<TagDatabase> tags;
    // Belongs to the current test; init() makes a new one each time.
    Tag* rssi = nullptr;
};

namespace {
const QString Passphrase = QStringLiteral("Pa55-phrase-never-seen");
const QString Network = QStringLiteral("Plant-7");
} // namespace

void TestWifiSetupAndStatus::initTestCase()
{
    // Before anything touches the system bus, which QtDBus connects to once.
    QVERIFY(bus.start(QDir::temp().filePath(QStringLiteral("bus"))));
    bus.exportAsSystemBus();
}

void TestWifiSetupAndStatus::init()
{
    // A new simulator for each test keeps the exact call counts below from including another
    // test's calls.
    sim.reset(new NetworkManagerSim);
    QVERIFY(sim->loadScenario(QStringLiteral("normal")));
    QVERIFY(sim->start(bus.address()));
    tags.reset(new TagDatabase);
    rssi = new Tag(QStringLiteral("g_link_rssi"), tags.data());
    // A start value other than 0 also lets the tests tell a written 0 from no write at all.
    rssi->setValue(QVariant(1)); // as the facade leaves it
    tags->append(rssi);
}

void TestWifiSetupAndStatus::cleanup()
{
    sim.reset();
    tags.reset();
}

QList<TestWifiSetupAndStatus::Step> TestWifiSetupAndStatus::changes() const
{
    static const QStringList members { "DeactivateConnection", "Update", "ActivateConnection" };
    QList<Step> out;
    // An Update names its profile through the object it is called on, so the path is taken from
    // there. The other two name their target in the arguments. Reads such as GetDevices are left
    // out, and the recorded order is kept.
    for (const NmModel::Call& call : sim->model().calls())
        if (members.contains(call.member))
            out.append({ call.member,
                         call.member == QLatin1String("Update") ? QStringList { call.path }
                                                                : call.arguments });
    return out;
}

QStringList TestWifiSetupAndStatus::activePaths(const QString& id) const
{
    QStringList out;
    for (const NmModel::ActiveConnection& a : sim->model().activeConnections())
        if (a.id == id)
            out << a.path;
    return out;
}

void TestWifiSetupAndStatus::strength_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("setStrength"); // -1: the scenario's own
    QTest::addColumn<bool>("networkManagerRuns");
    QTest::addColumn<int>("expected");
    // 73 is the strength the "normal" scenario comes with.
    QTest::newRow("associated") << "normal" << -1 << true << 73;
    QTest::newRow("full strength") << "normal" << 100 << true << 100;
    // 0 is a real reading, which is why "not set" has to be -1.
    QTest::newRow("zero strength") << "normal" << 0 << true << 0;
    // Here and in the next two rows there is nothing to measure, and the tag must go from 1 to 0
    // rather than keep its old value.
    QTest::newRow("no wlan0 device") << "no-wlan0" << -1 << true << 0;
    QTest::newRow("no access point") << "no-access-point" << -1 << true << 0;
    QTest::newRow("no NetworkManager") << "normal" << -1 << false << 0;
}

void TestWifiSetupAndStatus::strength()
{
    QFETCH(QString, scenario);
    QFETCH(int, setStrength);
    QFETCH(bool, networkManagerRuns);
    QFETCH(int, expected);
    QVERIFY(sim->loadScenario(scenario));
    // Only after loading, so that the value applies to the scenario under test.
    if (setStrength >= 0)
        sim->setStrength(quint8(setStrength));
    if (!networkManagerRuns)
        sim->stop();
    WifiSetupAndStatus wss(tags.data());
    // Called directly, run() returns, and the test then makes its polls by hand.
    wss.run();
    for (int poll = 0; poll < 2; ++poll) { // every poll writes the same reading
        wss.checkSignalStrength();
        QCOMPARE(rssi->getValue(), QVariant(expected));
    }
    // QVariant's comparison converts between number types, so a reading stored as a byte would
    // pass the check above; the type needs its own.
    QCOMPARE(rssi->getValue().userType(), int(QMetaType::Int));
}

void TestWifiSetupAndStatus::strengthWithoutTagIsDropped()
{
    TagDatabase empty;
    WifiSetupAndStatus wss(&empty);
    wss.run();
    wss.checkSignalStrength();
    // The poll did ask NetworkManager, so it was the result that was dropped and not the poll that
    // was skipped.
    QCOMPARE(sim->model().calls(QStringLiteral("GetDevices")).size(), 1);
    // This tag is in the other database, which the handler was not given.
    QCOMPARE(rssi->getValue(), QVariant(1));
}

void TestWifiSetupAndStatus::steadyPollListsDevicesOnce()
{
    WifiSetupAndStatus wss(tags.data());
    wss.run();
    for (int poll = 0; poll < 3; ++poll) {
        wss.checkSignalStrength();
        QCOMPARE(rssi->getValue(), QVariant(73));
    }
    // The device path found by the first poll is reused by the next two; a second listing would
    // mean that it is searched for each time.
    QCOMPARE(sim->model().calls(QStringLiteral("GetDevices")).size(), 1);
}

void TestWifiSetupAndStatus::strengthFollowsTheDevice()
{
    WifiSetupAndStatus wss(tags.data());
    wss.run();
    wss.checkSignalStrength();
    QCOMPARE(rssi->getValue(), QVariant(73));

    // wlan0 goes away: the device path found before no longer answers.
    QVERIFY(sim->loadScenario(QStringLiteral("no-wlan0")));
    wss.checkSignalStrength();
    QCOMPARE(rssi->getValue(), QVariant(0));

    // After a reading of 0 the handler has to search again, or it would stay at 0 once the device
    // is back.
    QVERIFY(sim->loadScenario(QStringLiteral("normal")));
    wss.checkSignalStrength();
    QCOMPARE(rssi->getValue(), QVariant(73));

    // The path wlan0 had now belongs to eth0, and wlan0 has another one.
    NmModel& model = sim->model();
    // A remembered path that still answers is not enough, since it may now lead to another
    // interface. The order of the addDevice calls matters here, as it is what moves wlan0 to a
    // different path. 41 differs from the 73 read before, so an old reading cannot pass for the
    // new one.
    model.clear();
    const QString accessPoint = model.addAccessPoint(41, QByteArrayLiteral("OtherNet"));
    model.addDevice(QStringLiteral("wlan0"), accessPoint);
    model.addDevice(QStringLiteral("lo"), QString());
    model.addDevice(QStringLiteral("eth0"), QString());
    wss.checkSignalStrength();
    QCOMPARE(rssi->getValue(), QVariant(41));
}

void TestWifiSetupAndStatus::connectRewritesOnlyNameAndPassphrase()
{
    // A profile whose key management differs shows that key-mgmt is set too.
    const QString path = profilePath(1);
    NmModel::Profile before;
    QVERIFY(sim->model().profile(path, &before));
    before.settings[QStringLiteral("802-11-wireless-security")][QStringLiteral("key-mgmt")]
        = QStringLiteral("sae");
    NmModel::Fault fault;
    // Goes straight into the model and not over the bus, so it is not one of the three changes
    // counted below.
    QVERIFY(sim->model().update(path, before.settings, &fault));
    // Read before connecting, because the handler takes this active connection down and the
    // activation makes a new one.
    const QStringList wlanActive = activePaths(QStringLiteral("wlan0"));
    QCOMPARE(wlanActive.size(), 1);

    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    // Works without run(), and all its calls have been made by the time it returns.
    wss.connectToWifi(Network, Passphrase);

    const QList<Step> steps = changes();
    // The order is part of the check: take the old connection down, rewrite the profile, then
    // bring it up with the new settings.
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.at(0).member, QStringLiteral("DeactivateConnection"));
    QCOMPARE(steps.at(0).arguments, wlanActive);
    QCOMPARE(steps.at(1).member, QStringLiteral("Update"));
    QCOMPARE(steps.at(1).arguments, QStringList { path });
    QCOMPARE(steps.at(2).member, QStringLiteral("ActivateConnection"));
    // "/" is the D-Bus path for no particular object: the handler names neither a device nor an
    // access point.
    QCOMPARE(steps.at(2).arguments, QStringList({ path, "/", "/" }));

    // The expectation starts from the old profile without its secrets and gets the new passphrase.
    // Only ssid, psk and key-mgmt, which goes from "sae" to "wpa-psk", are set; a change to any
    // other setting makes the comparison fail.
    NmSettings expected = NmCodec::withoutSecrets(before.settings);
    expected[QStringLiteral("802-11-wireless")][QStringLiteral("ssid")] = Network.toLatin1();
    expected[QStringLiteral("802-11-wireless-security")][QStringLiteral("psk")] = Passphrase;
    expected[QStringLiteral("802-11-wireless-security")][QStringLiteral("key-mgmt")]
        = QStringLiteral("wpa-psk");
    NmModel::Profile after;
    QVERIFY(sim->model().profile(path, &after));
    QCOMPARE(NmCodec::render(after.settings, false), NmCodec::render(expected, false));
    QCOMPARE(log.messages(QtDebugMsg),
             QStringList { QStringLiteral("Connection successfully updated (path %1)").arg(path) });
    // The wired connection stays up; wlan0 is up again.
    QCOMPARE(activePaths(QStringLiteral("Wired connection 1")).size(), 1);
    QCOMPARE(activePaths(QStringLiteral("wlan0")).size(), 1);
}

// With two profiles of the same id, both active connections are taken down in the model's order,
// but only the last profile is rewritten and activated. The first must come out unchanged.
void TestWifiSetupAndStatus::connectWithTwoProfilesUsesTheLast()
{
    QVERIFY(sim->loadScenario(QStringLiteral("two-wlan0-profiles")));
    const QString first = profilePath(1);
    const QString last = profilePath(2);
    NmModel::Profile firstBefore;
    QVERIFY(sim->model().profile(first, &firstBefore));
    const QStringList wlanActive = activePaths(QStringLiteral("wlan0"));
    QCOMPARE(wlanActive.size(), 2);

    WifiSetupAndStatus wss(tags.data());
    wss.connectToWifi(Network, Passphrase);

    const QList<Step> steps = changes();
    // Two deactivations, one update, one activation.
    QCOMPARE(steps.size(), 4);
    QCOMPARE(steps.at(0).arguments, QStringList { wlanActive.at(0) });
    QCOMPARE(steps.at(1).arguments, QStringList { wlanActive.at(1) });
    QCOMPARE(steps.at(2).member, QStringLiteral("Update"));
    QCOMPARE(steps.at(2).arguments, QStringList { last });
    QCOMPARE(steps.at(3).arguments, QStringList({ last, "/", "/" }));
    NmModel::Profile firstAfter;
    QVERIFY(sim->model().profile(first, &firstAfter));
    QCOMPARE(NmCodec::render(firstAfter.settings, false),
             NmCodec::render(firstBefore.settings, false));
}

void TestWifiSetupAndStatus::connectWithoutProfile()
{
    QVERIFY(sim->loadScenario(QStringLiteral("no-profile")));
    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    wss.connectToWifi(Network, Passphrase);
    // Without a profile nothing is taken down either, so a connect that cannot succeed leaves the
    // active connections alone.
    QCOMPARE(changes().size(), 0);
    QCOMPARE(
        log.messages(),
        QStringList({ "Could not find wlan0 connection", "Could not activate connection..." }));
    QCOMPARE(log.entries().at(0).type, QtWarningMsg);
    QCOMPARE(log.entries().at(1).type, QtDebugMsg);
}

void TestWifiSetupAndStatus::connectWithUpdateError()
{
    QVERIFY(sim->loadScenario(QStringLiteral("update-error")));
    const QString path = profilePath(1);
    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    wss.connectToWifi(Network, Passphrase);
    QCOMPARE(log.messages(QtDebugMsg),
             QStringList { QStringLiteral("Error: could not update connection: %1 %2")
                               .arg(QLatin1String(NmScenario::UpdateErrorName),
                                    QLatin1String(NmScenario::UpdateErrorMessage)) });
    const QList<Step> steps = changes();
    // The rejected Update is recorded too, and activation follows it all the same, which brings
    // the connection back up with the profile as it was.
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.at(2).arguments, QStringList({ path, "/", "/" }));
}

void TestWifiSetupAndStatus::connectWithoutNetworkManager()
{
    sim->stop();
    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    wss.connectToWifi(Network, Passphrase);
    // The same two messages as for a missing profile: when NetworkManager does not answer, the
    // handler reports that it found no connection.
    QCOMPARE(
        log.messages(),
        QStringList({ "Could not find wlan0 connection", "Could not activate connection..." }));
}

void TestWifiSetupAndStatus::networkNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("ssid"); // null: the profile is left as it was
    QTest::newRow("ascii") << "Plant-7" << QByteArray("Plant-7");
    // The accented letter takes two bytes in UTF-8, C3 A9, but has to reach the profile as the
    // single Latin-1 byte E9.
    QTest::newRow("latin-1") << QString::fromUtf8("Caf\xc3\xa9") << QByteArray("Caf\xe9");
    QTest::newRow("outside latin-1")
        << QString::fromUtf8("\xe5\xb7\xa5\xe5\x9c\xba") << QByteArray();
}

void TestWifiSetupAndStatus::networkNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, ssid);
    const QString path = profilePath(1);
    NmModel::Profile before;
    QVERIFY(sim->model().profile(path, &before));
    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    wss.connectToWifi(name, Passphrase);
    NmModel::Profile after;
    QVERIFY(sim->model().profile(path, &after));
    const QVariant written
        = after.settings.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid"));
    // A name that does not fit Latin-1 must stop the rewrite before any Update is sent, rather
    // than store a name with replaced characters.
    if (ssid.isNull()) {
        QCOMPARE(sim->model().calls(QStringLiteral("Update")).size(), 0);
        QCOMPARE(NmCodec::render(after.settings, false), NmCodec::render(before.settings, false));
        QVERIFY(log.contains(QStringLiteral("network name cannot be written as Latin-1")));
    } else {
        QCOMPARE(written, QVariant(ssid));
    }
    // Activated in every case.
    QCOMPARE(sim->model().calls(QStringLiteral("ActivateConnection")).size(), 1);
}

void TestWifiSetupAndStatus::passphraseIsNeverLogged_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("errorQuotesPassphrase");
    // Takes the scenarios from the simulator's own list, so a new one is covered without a change
    // here.
    for (const QString& s : NmScenario::names())
        QTest::newRow(qPrintable(s)) << s << false;
    QTest::newRow("update error quoting the passphrase") << "update-error" << true;
}

void TestWifiSetupAndStatus::passphraseIsNeverLogged()
{
    QFETCH(QString, scenario);
    QFETCH(bool, errorQuotesPassphrase);
    QVERIFY(sim->loadScenario(scenario));
    // The handler logs the text of an update error, as connectWithUpdateError() shows. This error
    // quotes the passphrase, so logging it unchanged would fail the test.
    if (errorQuotesPassphrase)
        sim->model().setUpdateFault(
            { QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty"),
              QStringLiteral("802-11-wireless-security.psk: '%1' is too short").arg(Passphrase) });
    LogCapture log;
    WifiSetupAndStatus wss(tags.data());
    wss.run();
    wss.checkSignalStrength();
    wss.connectToWifi(Network, Passphrase);
    // Without any captured message the loop below would pass without checking anything.
    QVERIFY(!log.messages().isEmpty());
    for (const QString& line : log.messages())
        QVERIFY2(!line.contains(Passphrase), qPrintable(line));
    // The simulator's own record of the calls must not show the passphrase either.
    for (const NmModel::Call& call : sim->model().calls())
        QVERIFY2(!call.text().contains(Passphrase), qPrintable(call.text()));
}

void TestWifiSetupAndStatus::runsInItsOwnThreadAsStarted()
{
    // Neither the tag's initial 1 nor the scenario's 73, so a match can only come from a poll made
    // in the thread.
    sim->setStrength(42);
    // As the facade starts it: no parent, its own thread, run() on started,
    // connectToWifi invoked by name.
    auto* wss = new WifiSetupAndStatus(tags.data());
    QThread wifiThread;
    // Qt refuses to move an object that has a parent, hence none above.
    wss->moveToThread(&wifiThread);
    connect(&wifiThread, &QThread::started, wss, &WifiSetupAndStatus::run);
    wifiThread.start();
    // Queued, because the handler lives in another thread: true means only that the method was
    // found and the call posted. It runs once run() has returned to the thread's event loop.
    QVERIFY(QMetaObject::invokeMethod(wss, "connectToWifi", Q_ARG(QString, Network),
                                      Q_ARG(QString, Passphrase)));
    QTRY_COMPARE_WITH_TIMEOUT(rssi->getValue(), QVariant(42), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(sim->model().calls(QStringLiteral("ActivateConnection")).size(), 1,
                              5000);
    // Nothing here asks for a poll, so the new value appears only if the handler goes on polling
    // by itself.
    sim->setStrength(17);
    QTRY_COMPARE_WITH_TIMEOUT(rssi->getValue(), QVariant(17), 5000);

    // The handler is deleted in the thread it lives in, and the test waits until that is done.
    // This has to come before quit(): with the event loop stopped the call would never run and the
    // wait would not end.
    QMetaObject::invokeMethod(
        wss, [wss] { delete wss; }, Qt::BlockingQueuedConnection);
    wifiThread.quit();
    QVERIFY(wifiThread.wait(10000));
}

ORVANE_TEST_MAIN(TestWifiSetupAndStatus)
#include "tst_wifisetupandstatus.moc"
