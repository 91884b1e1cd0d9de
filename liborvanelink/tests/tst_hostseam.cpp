/*
 * Sets environment variables, calls the HostSeam functions and compares what they return, what
 * they log and what they leave under the device root. A refused path comes back empty and a
 * refused base-unit address comes back null, both with a log message; the data rows mark such
 * cases with an empty expected string. The tests share the process environment and one device
 * root, so cleanup puts the variables back between rows, and the command log is compared whole,
 * which means a command recorded by an earlier test would show up in it.
 */
#include "logcapture.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

// The host build's seam: device paths under the device root, the base unit
// on loopback only, system commands recorded and never run.
class TestHostSeam : public QObject
{
    Q_OBJECT
private slots:
    // Read once, before a test replaces the variable, so that cleanup has the good value to write
    // back.
    void initTestCase() { root = TestEnv::deviceRoot(); }
    void cleanup();
    void isTheHostBuild();
    void devicePaths_data();
    void devicePaths();
    void devicesAreRefusedWithoutADeviceRoot_data();
    void devicesAreRefusedWithoutADeviceRoot();
    void baseUnitAddress_data();
    void baseUnitAddress();
    void peers_data();
    void peers();
    void debugListenersBindLoopbackOnly();
    void systemCommandsAreRecordedNotRun();
    void unrecordedSystemCommandFails();
    void programDirectoryCanBePlacedInAnInstallation();

private:
    QString root;
};

// Qt Test calls this after each test function and after each data row, even a failed one. Without
// it a row that unsets the device root or sets it to "/" would make the following tests fail too.
void TestHostSeam::cleanup()
{
    qputenv(HostSeam::DeviceRootVariable, root.toUtf8());
    qunsetenv(HostSeam::BaseUnitAddressVariable);
}

void TestHostSeam::isTheHostBuild()
{
    QVERIFY(!HostSeam::isUnitBuild());
}

void TestHostSeam::devicePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("underRoot"); // empty: refused
    QTest::newRow("tty") << "/dev/ttymxc0"
                         << "/dev/ttymxc0";
    QTest::newRow("i2c") << "/dev/i2c-2"
                         << "/dev/i2c-2";
    QTest::newRow("gpio") << "/sys/class/gpio/gpio37/value"
                          << "/sys/class/gpio/gpio37/value";
    QTest::newRow("history dir") << "/var/lib/orvanelinklibdata"
                                 << "/var/lib/orvanelinklibdata";
    // The path is resolved before the root is put in front: /dev/.. is /, which leaves /etc/x, so
    // the result is the root followed by /etc/x.
    QTest::newRow("dot-dot inside stays inside") << "/dev/../etc/x"
                                                 << "/etc/x";
    // The first dot-dot uses up /dev and the next two would climb above /, so the path is refused
    // instead of being cut off at the root.
    QTest::newRow("dot-dot cannot climb out") << "/dev/../../../etc/passwd"
                                              << "";
    QTest::newRow("leading dot-dot refused") << "/../etc"
                                             << "";
    QTest::newRow("relative refused") << "dev/ttymxc0"
                                      << "";
    QTest::newRow("empty refused") << ""
                                   << "";
}

void TestHostSeam::devicePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, underRoot);
    LogCapture log;
    const QString mapped = HostSeam::devicePath(path);
    if (underRoot.isEmpty()) {
        QVERIFY(mapped.isEmpty());
        QVERIFY(log.contains(QStringLiteral("HostSeam: refusing")));
    } else {
        QCOMPARE(mapped, root + underRoot);
    }
}

void TestHostSeam::devicesAreRefusedWithoutADeviceRoot_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("the real root") << QByteArray("/");
    // This is still / once the empty and dot parts are dropped, so comparing the variable's text
    // with "/" would not be enough to catch it.
    QTest::newRow("the real root, spelled otherwise") << QByteArray("//.//");
}

void TestHostSeam::devicesAreRefusedWithoutADeviceRoot()
{
    QFETCH(QByteArray, root);
    // Null and empty differ here: the null QByteArray of the first row stands for a variable that
    // is not set at all.
    if (root.isNull())
        qunsetenv(HostSeam::DeviceRootVariable);
    else
        qputenv(HostSeam::DeviceRootVariable, root);
    LogCapture log;
    QVERIFY(HostSeam::devicePath(QStringLiteral("/dev/ttymxc0")).isEmpty());
    // One refused call gives exactly one warning, neither silence nor a repeat.
    QCOMPARE(log.messages(QtWarningMsg).size(), 1);
}

void TestHostSeam::baseUnitAddress_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("address"); // empty: refused
    // A null setting leaves the variable alone, so this row relies on cleanup having unset it
    // after the test before.
    QTest::newRow("default is loopback") << QByteArray() << "127.0.0.1";
    QTest::newRow("another loopback address") << QByteArray("127.3.2.1") << "127.3.2.1";
    QTest::newRow("top of loopback range") << QByteArray("127.255.255.254") << "127.255.255.254";
    QTest::newRow("the unit's fixed address") << QByteArray("192.168.32.1") << "";
    QTest::newRow("private range") << QByteArray("10.0.0.1") << "";
    QTest::newRow("just above loopback") << QByteArray("128.0.0.1") << "";
    // The IPv6 loopback address is refused as well: only IPv4 loopback passes.
    QTest::newRow("IPv6") << QByteArray("::1") << "";
    QTest::newRow("not an address") << QByteArray("base-unit") << "";
}

void TestHostSeam::baseUnitAddress()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, address);
    if (!setting.isNull())
        qputenv(HostSeam::BaseUnitAddressVariable, setting);
    LogCapture log;
    const QHostAddress result = HostSeam::baseUnitAddress();
    if (address.isEmpty()) {
        QVERIFY(result.isNull());
        QVERIFY(log.contains(QStringLiteral("refused")));
    } else {
        QCOMPARE(result, QHostAddress(address));
        // An accepted address must log nothing, so a message here always means that something was
        // refused.
        QVERIFY(log.messages().isEmpty());
    }
}

void TestHostSeam::peers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.9.9.9") << "127.9.9.9" << true;
    QTest::newRow("192.168.32.1") << "192.168.32.1" << false;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    // An empty string makes a null QHostAddress, which must not count as an allowed peer.
    QTest::newRow("null") << "" << false;
}

void TestHostSeam::peers()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(HostSeam::isAllowedPeer(QHostAddress(address)), allowed);
}

// Input that acts like the operator's controls must not reach a host build
// from the network.
void TestHostSeam::debugListenersBindLoopbackOnly()
{
    QCOMPARE(HostSeam::debugListenAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
}

void TestHostSeam::systemCommandsAreRecordedNotRun()
{
    LogCapture log;
    // The call returns true as if the command had been started, so callers go down their success
    // path.
    QVERIFY(HostSeam::runSystemCommand(QStringLiteral("shutdown"),
                                       { QStringLiteral("-h"), QStringLiteral("now") }));
    QVERIFY(HostSeam::runSystemCommand(QStringLiteral("reboot"), {}));
    // Each command is one line, the program and its arguments joined by spaces, and the second
    // call appends to the first. The comparison covers the whole file.
    QCOMPARE(TestEnv::readFile(root + QStringLiteral("/system-commands.log")),
             QByteArray("shutdown -h now\nreboot\n"));
    QCOMPARE(
        log.count(QStringLiteral("HostSeam: system command recorded, not run: shutdown -h now")),
        1);
    // The harness's stand-in commands would have recorded a real start.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(root + QStringLiteral("/stand-in-commands.log")));
}

// A command that could not be recorded is reported as one that could not be
// started, so its caller's failure path can be tested on the host.
void TestHostSeam::unrecordedSystemCommandFails()
{
    const QString log = root + QStringLiteral("/system-commands.log");
    // An earlier test may have left a file here, and mkpath could not make a directory in its
    // place.
    QFile::remove(log);
    // A directory at the log's own path makes opening it for writing fail, whatever rights the
    // test runs with.
    QVERIFY(QDir().mkpath(log));
    LogCapture capture;
    QVERIFY(!HostSeam::runSystemCommand(QStringLiteral("reboot"), {}));
    QCOMPARE(capture.count(QStringLiteral("HostSeam: cannot record the system command in")), 1);
    // Clears the way again, so that later commands can be recorded.
    QVERIFY(QDir(log).removeRecursively());
    QVERIFY(!QFile::exists(root + QStringLiteral("/stand-in-commands.log")));
}

// The stores find the installation from the program's directory; a test puts
// the process inside an installation tree under its device root.
void TestHostSeam::programDirectoryCanBePlacedInAnInstallation()
{
    QCOMPARE(HostSeam::programDirectory(), QCoreApplication::applicationDirPath());
    // The trailing slash is dropped from the directory that is reported back.
    HostSeam::setProgramDirectory(root + QStringLiteral("/home/root/Applications/app/"));
    QCOMPARE(HostSeam::programDirectory(), root + QStringLiteral("/home/root/Applications/app"));
    // An empty string ends the override. Cleanup restores environment variables only, so the test
    // has to undo this itself.
    HostSeam::setProgramDirectory(QString());
    QCOMPARE(HostSeam::programDirectory(), QCoreApplication::applicationDirPath());
}

ORVANE_TEST_MAIN(TestHostSeam)
#include "tst_hostseam.moc"
