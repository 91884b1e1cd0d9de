/*
 * Drives the simulator over a real private bus and compares what a D-Bus client sees with what the
 * model holds. One bus serves the whole run, while each test gets a new simulator loaded with the
 * "normal" scenario and a new client connection. Most tests send raw method calls through the call
 * helper or read properties through QDBusInterface, then look into the simulator's model directly
 * to confirm the effect. The last test instead runs the command-line program as a separate process
 * with a bus of its own.
 */
#include "logcapture.h"
#include "networkmanagersim.h"
#include "nmscenario.h"
#include "privatebus.h"
#include "testmain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QtTest>

// The NetworkManager simulator as a client sees it on a private bus: its
// objects and their interfaces, properties, methods, errors, scenarios and
// the log of what it was asked.
class TestNetworkManagerSim : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs initTestCase once, then init and cleanup around every test function and every
    // data row, and cleanupTestCase at the end. The slots ending in _data only fill the table for
    // the test of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void interfacesAreIntrospectable_data();
    void interfacesAreIntrospectable();
    void properties();
    void strengthFollowsTheScenario_data();
    void strengthFollowsTheScenario();
    void getSettingsHidesSecretsAndUpdateRoundTrips();
    void updateFaultIsReplied();
    void activationAndDeactivation();
    void unknownObjectsAndMethods();
    void callLogNeverHoldsSecrets();
    void stoppedSimulatorIsGone();
    void commandLineServesAPrivateBus();

private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& member,
                      const QVariantList& args = {});
    QString wlan0Device() const;

    // Declared before the simulator, so it is destroyed after it and the bus outlives its user.
    PrivateBus bus;
    QScopedPointer<NetworkManagerSim> sim;
    // A fresh client connection per test: QtDBus caches what it learnt by
    // introspection per connection, which would hide the simulator's answers.
    QString connectionName;
    // Only ever counts up, which keeps connection names unique within the process.
    int connections = 0;
};

namespace {
// Spelled out here and not taken from the simulator's own constants, so a changed name over there
// makes these tests fail.
const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString Root = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString DeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString WirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString ApIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString SettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString ProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString ActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

// What a typical client does with a profile: read it into a plain map (nested
// values stay raw D-Bus arguments) and send it back.
using ClientProfile = QMap<QString, QVariantMap>;
} // namespace

void TestNetworkManagerSim::initTestCase()
{
    // QtDBus can send this map type as an argument only after it is registered; the Update calls
    // below depend on it.
    qDBusRegisterMetaType<ClientProfile>();
    QVERIFY(bus.start(QDir::temp().filePath(QStringLiteral("bus"))));
    QVERIFY(bus.address().startsWith(QLatin1String("unix:path=")));
}

void TestNetworkManagerSim::init()
{
    sim.reset(new NetworkManagerSim);
    // The scenario is loaded before the service starts, so a client never meets an empty world.
    QVERIFY(sim->loadScenario(QStringLiteral("normal")));
    QVERIFY(sim->start(bus.address()));
    connectionName = QStringLiteral("client-%1").arg(++connections);
    // The returned object is a temporary, but QtDBus keeps the connection under its name until
    // cleanup disconnects it.
    QVERIFY(QDBusConnection::connectToBus(bus.address(), connectionName).isConnected());
}

void TestNetworkManagerSim::cleanup()
{
    QDBusConnection::disconnectFromBus(connectionName);
    sim.reset();
}

void TestNetworkManagerSim::cleanupTestCase()
{
    bus.stop();
}

// Blocks until the reply or a timeout, so the simulator must be able to answer without this
// thread's event loop. Failures come back as a message of type ErrorMessage, which lets tests
// check the error name.
QDBusMessage TestNetworkManagerSim::call(const QString& path, const QString& interface,
                                         const QString& member, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, member);
    message.setArguments(args);
    return QDBusConnection(connectionName).call(message);
}

// Empty when the scenario has no wlan0; the "no-wlan0" row counts on that.
QString TestNetworkManagerSim::wlan0Device() const
{
    for (const NmModel::Device& d : sim->model().devices())
        if (d.interfaceName == QLatin1String("wlan0"))
            return d.path;
    return QString();
}

void TestNetworkManagerSim::interfacesAreIntrospectable_data()
{
    // The first column is either a keyword that the test turns into a path or, when it matches no
    // keyword, the object path itself.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("valid");
    QTest::newRow("manager") << "root" << ManagerIface << true;
    QTest::newRow("settings") << "settings" << SettingsIface << true;
    QTest::newRow("wlan0 device") << "wlan0" << DeviceIface << true;
    QTest::newRow("wlan0 wireless") << "wlan0" << WirelessIface << true;
    QTest::newRow("eth0 is not wireless") << "eth0" << WirelessIface << false;
    QTest::newRow("access point") << "ap" << ApIface << true;
    // "/" is the path that stands for "no object", so no access point may answer there.
    QTest::newRow("no access point at /") << "/" << ApIface << false;
    QTest::newRow("profile") << "profile" << ProfileIface << true;
    QTest::newRow("active connection") << "active" << ActiveIface << true;
    QTest::newRow("unknown device")
        << "/org/freedesktop/NetworkManager/Devices/99" << DeviceIface << false;
}

void TestNetworkManagerSim::interfacesAreIntrospectable()
{
    QFETCH(QString, what);
    QFETCH(QString, interface);
    QFETCH(bool, valid);
    QString path = what;
    const NmModel& m = sim->model();
    // The positions follow the order in which the scenario is built: lo, eth0, wlan0 puts eth0 at
    // index 1, and the WiFi profile is added after the wired one.
    if (what == QLatin1String("root"))
        path = Root;
    else if (what == QLatin1String("settings"))
        path = QString::fromLatin1(NmModel::SettingsPath);
    else if (what == QLatin1String("wlan0"))
        path = wlan0Device();
    else if (what == QLatin1String("eth0"))
        path = m.devices().at(1).path;
    else if (what == QLatin1String("ap"))
        path = m.accessPoints().first().path;
    else if (what == QLatin1String("profile"))
        path = m.profiles().last().path;
    else if (what == QLatin1String("active"))
        path = m.activeConnections().first().path;
    // Introspect is called by hand because an error is a valid outcome here: it yields empty XML,
    // which contains no interface and so matches the rows that expect false.
    const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                    QStringLiteral("Introspect"));
    const QString xml = reply.type() == QDBusMessage::ReplyMessage
        ? reply.arguments().at(0).toString()
        : QString();
    QCOMPARE(xml.contains(QStringLiteral("<interface name=\"%1\">").arg(interface)), valid);
    if (valid) {
        // The same object must also satisfy QtDBus's own introspection, not only the text search
        // above.
        QDBusInterface iface(Service, path, interface, QDBusConnection(connectionName));
        QVERIFY(iface.isValid());
        QVERIFY(iface.metaObject()->propertyCount() + iface.metaObject()->methodCount()
                > QObject::staticMetaObject.methodCount());
    }
}

void TestNetworkManagerSim::properties()
{
    // Follows object paths as a client would: from the device to its access point, and from the
    // manager to the active connections. Each property() call on a QDBusInterface becomes a Get on
    // the bus.
    const QDBusConnection c(connectionName);
    QDBusInterface device(Service, wlan0Device(), DeviceIface, c);
    QCOMPARE(device.property("Interface").toString(), QStringLiteral("wlan0"));
    QDBusInterface wireless(Service, wlan0Device(), WirelessIface, c);
    const QString ap = wireless.property("ActiveAccessPoint").value<QDBusObjectPath>().path();
    QCOMPARE(ap, sim->model().accessPoints().first().path);
    QDBusInterface manager(Service, Root, ManagerIface, c);
    const auto active = manager.property("ActiveConnections").value<QList<QDBusObjectPath>>();
    QCOMPARE(active.size(), 2);
    // Index 1 is the WiFi connection, since the scenario activates the wired one first.
    QDBusInterface second(Service, active.at(1).path(), ActiveIface, c);
    QCOMPARE(second.property("Id").toString(), QStringLiteral("wlan0"));

    // Asks a device for a property of an interface it does not have; this must be an error and not
    // an empty value.
    const QDBusMessage bad = call(wlan0Device(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"), { ApIface, QStringLiteral("Strength") });
    QCOMPARE(bad.type(), QDBusMessage::ErrorMessage);
}

void TestNetworkManagerSim::strengthFollowsTheScenario_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("strength"); // -1: no access point to read, -2: no wlan0
    QTest::newRow("normal") << "normal" << 73;
    QTest::newRow("no access point") << "no-access-point" << -1;
    QTest::newRow("no wlan0") << "no-wlan0" << -2;
}

void TestNetworkManagerSim::strengthFollowsTheScenario()
{
    QFETCH(QString, scenario);
    QFETCH(int, strength);
    // Replaces the "normal" world from init while the service keeps running, so the client must
    // see the new objects without a restart.
    QVERIFY(sim->loadScenario(scenario));
    const QString device = wlan0Device();
    // With -2 the device must be missing and the test ends here; with 73 or -1 it must exist.
    QCOMPARE(device.isEmpty(), strength == -2);
    if (device.isEmpty())
        return;
    QDBusInterface wireless(Service, device, WirelessIface, QDBusConnection(connectionName));
    const QString ap = wireless.property("ActiveAccessPoint").value<QDBusObjectPath>().path();
    QDBusInterface point(Service, ap, ApIface, QDBusConnection(connectionName));
    // For -1 the device names no real access point, so the property read gives an invalid
    // QVariant. Validity is tested first because toInt() would turn that into a plain 0.
    QCOMPARE(point.property("Strength").isValid(), strength >= 0);
    if (strength >= 0) {
        QCOMPARE(point.property("Strength").toInt(), strength);
        // The same interface object is read again after the change, so 12 shows that the value is
        // fetched on each read and not remembered from the first.
        sim->setStrength(12);
        QCOMPARE(point.property("Strength").toInt(), 12);
    }
}

void TestNetworkManagerSim::getSettingsHidesSecretsAndUpdateRoundTrips()
{
    const QString profile = sim->model().profiles().last().path;
    // A copy taken before the update, so the stored profile can change without affecting it.
    NmModel::Profile before;
    QVERIFY(sim->model().profile(profile, &before));

    const QDBusMessage reply = call(profile, ProfileIface, QStringLiteral("GetSettings"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.signature(), QStringLiteral("a{sa{sv}}"));
    const ClientProfile read = qdbus_cast<ClientProfile>(reply.arguments().at(0));
    QVERIFY(read.contains(QStringLiteral("ipv4")));
    QVERIFY(
        !read.value(QStringLiteral("802-11-wireless-security")).contains(QStringLiteral("psk")));
    QCOMPARE(
        read.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray(),
        QByteArray("FactoryNet"));

    // Sent back untouched, every nested value must arrive as it was.
    const QDBusMessage update
        = call(profile, ProfileIface, QStringLiteral("Update"), { QVariant::fromValue(read) });
    QCOMPARE(update.type(), QDBusMessage::ReplyMessage);
    NmModel::Profile after;
    QVERIFY(sim->model().profile(profile, &after));
    // The client never received the psk and so sent none back. Update replaces the whole profile
    // and does not merge, which is why the expected value is the old one without its secrets.
    QCOMPARE(NmCodec::render(after.settings, false),
             NmCodec::render(NmCodec::withoutSecrets(before.settings), false));
    QVERIFY(NmCodec::render(after.settings, false)
                .contains(QStringLiteral("ipv4.addresses=aau [[673059850, 24, 18748426]]")));
    // An empty list has no elements to tell its type from, so this checks that "aau" itself
    // survived the trip.
    QVERIFY(NmCodec::render(after.settings, false).contains(QStringLiteral("ipv4.routes=aau []")));
    // The leading newline ties the match to the start of a line, so a longer key ending in "proxy"
    // cannot satisfy it.
    QVERIFY(NmCodec::render(after.settings, false).contains(QStringLiteral("\nproxy={}")));
}

void TestNetworkManagerSim::updateFaultIsReplied()
{
    QVERIFY(sim->loadScenario(QStringLiteral("update-error")));
    const QString profile = sim->model().profiles().last().path;
    NmModel::Profile before;
    QVERIFY(sim->model().profile(profile, &before));
    // An empty profile is sent on purpose: if the refused call were stored after all, the settings
    // would be wiped and the comparison at the end would fail.
    const QDBusMessage reply = call(profile, ProfileIface, QStringLiteral("Update"),
                                    { QVariant::fromValue(ClientProfile()) });
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QString::fromLatin1(NmScenario::UpdateErrorName));
    QCOMPARE(reply.errorMessage(), QString::fromLatin1(NmScenario::UpdateErrorMessage));
    NmModel::Profile after;
    QVERIFY(sim->model().profile(profile, &after));
    QCOMPARE(NmCodec::render(after.settings, false), NmCodec::render(before.settings, false));
}

void TestNetworkManagerSim::activationAndDeactivation()
{
    // Taken by value, because its path and profile path are still needed after the connection has
    // been removed.
    const NmModel::ActiveConnection wlan = sim->model().activeConnections().at(1);
    QDBusMessage reply = call(Root, ManagerIface, QStringLiteral("DeactivateConnection"),
                              { QVariant::fromValue(QDBusObjectPath(wlan.path)) });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(sim->model().activeConnections().size(), 1);
    // Deactivating the same path again must fail, which shows that the object is really gone and
    // not just marked.
    reply = call(Root, ManagerIface, QStringLiteral("DeactivateConnection"),
                 { QVariant::fromValue(QDBusObjectPath(wlan.path)) });
    QCOMPARE(reply.errorName(),
             QStringLiteral("org.freedesktop.NetworkManager.ConnectionNotActive"));

    // For the device and the specific object, "/" leaves the choice to NetworkManager.
    const QDBusObjectPath any(QStringLiteral("/"));
    reply = call(Root, ManagerIface, QStringLiteral("ActivateConnection"),
                 { QVariant::fromValue(QDBusObjectPath(wlan.profilePath)), QVariant::fromValue(any),
                   QVariant::fromValue(any) });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // Activation may hand out a new path, so the result is looked up by the path in the reply and
    // not by the old one.
    const QString activePath = reply.arguments().at(0).value<QDBusObjectPath>().path();
    NmModel::ActiveConnection active;
    QVERIFY(sim->model().activeConnection(activePath, &active));
    QCOMPARE(active.id, QStringLiteral("wlan0"));
    QCOMPARE(active.profilePath, wlan.profilePath);

    // The "normal" world has two profiles, so number 77 does not exist.
    reply = call(Root, ManagerIface, QStringLiteral("ActivateConnection"),
                 { QVariant::fromValue(QDBusObjectPath(Root + QStringLiteral("/Settings/77"))),
                   QVariant::fromValue(any), QVariant::fromValue(any) });
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.NetworkManager.UnknownConnection"));
    // One string where three object paths are expected. Only the error type is checked, so the
    // error's name is left open.
    reply = call(Root, ManagerIface, QStringLiteral("ActivateConnection"), { QStringLiteral("x") });
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
}

void TestNetworkManagerSim::unknownObjectsAndMethods()
{
    // A wrong path and a wrong member on a right path must give two different errors, so a client
    // can tell them apart.
    QDBusMessage reply
        = call(Root + QStringLiteral("/Nowhere"), ManagerIface, QStringLiteral("GetDevices"));
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    reply = call(Root, ManagerIface, QStringLiteral("Reboot"));
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    reply = call(Root, ManagerIface, QStringLiteral("GetDevices"));
    // The signature is compared because a list of plain strings would look alike but be the wrong
    // type for clients that expect object paths.
    QCOMPARE(reply.arguments().at(0).value<QDBusArgument>().currentSignature(),
             QStringLiteral("ao"));
}

void TestNetworkManagerSim::callLogNeverHoldsSecrets()
{
    // Created before the call, so that what is logged while the update is handled can be searched
    // below.
    LogCapture log;
    const QString profile = sim->model().profiles().last().path;
    ClientProfile settings = NmScenario::wifiProfile(QStringLiteral("wlan0"), QStringLiteral("u"),
                                                     "Net", QStringLiteral("do-not-show-me"));
    // Empties the call log so that exactly one Update is expected in it afterwards.
    sim->model().clearCalls();
    const QDBusMessage reply
        = call(profile, ProfileIface, QStringLiteral("Update"), { QVariant::fromValue(settings) });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QList<NmModel::Call> updates = sim->model().calls(QStringLiteral("Update"));
    QCOMPARE(updates.size(), 1);
    // The key must still appear with its value masked, and the SSID stays readable: hiding applies
    // to secrets alone, so the log remains useful.
    QVERIFY(
        updates.first().text().contains(QStringLiteral("802-11-wireless-security.psk=<hidden>")));
    QVERIFY(updates.first().text().contains(QStringLiteral("802-11-wireless.ssid=ay \"Net\"")));
    // Every recorded call is searched, not only the Update.
    for (const NmModel::Call& c : sim->model().calls())
        QVERIFY(!c.text().contains(QStringLiteral("do-not-show-me")));
    QVERIFY(!log.contains(QStringLiteral("do-not-show-me")));
    // The stored profile must keep the real secret; masking belongs to the log and must not reach
    // the data.
    NmModel::Profile stored;
    QVERIFY(sim->model().profile(profile, &stored));
    QCOMPARE(stored.settings.value(QStringLiteral("802-11-wireless-security"))
                 .value(QStringLiteral("psk")),
             QVariant(QStringLiteral("do-not-show-me")));
}

void TestNetworkManagerSim::stoppedSimulatorIsGone()
{
    sim->stop();
    QVERIFY(!sim->isRunning());
    // With the name released, the bus daemon itself answers with this error, as no process owns
    // the service any more.
    const QDBusMessage reply = call(Root, ManagerIface, QStringLiteral("GetDevices"));
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    // Starting again on the same bus must work, and the existing client connection reaches the new
    // service without reconnecting.
    QVERIFY(sim->start(bus.address()));
    QCOMPARE(call(Root, ManagerIface, QStringLiteral("GetDevices")).type(),
             QDBusMessage::ReplyMessage);
}

void TestNetworkManagerSim::commandLineServesAPrivateBus()
{
    sim.reset(); // the name must be free for the program
    // The macro comes from the build and must expand to a string literal, which QStringLiteral
    // requires.
    const QString program = QStringLiteral(NMSIM_PROGRAM);
    QProcess process;
    // The program gets a directory other than the one initTestCase uses, so the two daemons do not
    // overwrite each other's configuration and socket.
    process.start(program,
                  { QStringLiteral("--private-bus"),
                    QDir::temp().filePath(QStringLiteral("clibus")), QStringLiteral("--scenario"),
                    QStringLiteral("no-access-point"), QStringLiteral("--strength"),
                    QStringLiteral("40") });
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // The expression is evaluated again on each poll, and every read returns only new bytes, so
    // the output has to be collected in one growing buffer.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("serving"),
                             10000);
    // The first line has the form DBUS_SYSTEM_BUS_ADDRESS=unix:path=... and is cut by the prefix
    // length, because the address contains "=" signs of its own.
    const QByteArray prefix = QByteArray(PrivateBus::SystemBusVariable) + '=';
    QVERIFY(output.startsWith(prefix));
    const QString address = QString::fromUtf8(output.mid(prefix.size()).split('\n').first());
    {
        // Lives in an inner block so that this reference is gone before disconnectFromBus; QtDBus
        // closes a connection only once no object refers to it.
        QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("cli"));
        QVERIFY(other.isConnected());
        const QDBusMessage reply = other.call(QDBusMessage::createMethodCall(
            Service, Root, ManagerIface, QStringLiteral("GetDevices")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("cli"));
    // The program must print the calls it serves, so the GetDevices call just made has to show up
    // in its output.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("GetDevices"),
                             10000);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    // A normal exit means that the program handled the request to terminate and ended by itself;
    // dying from the signal would count as a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
}

ORVANE_TEST_MAIN(TestNetworkManagerSim)
#include "tst_networkmanagersim.moc"
