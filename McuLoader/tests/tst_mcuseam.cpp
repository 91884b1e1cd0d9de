#include "logcapture.h"
#include "mcuseam.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

// The programmer's host build: every absolute path under the device root,
// nothing without one, and an 8N1 line for the simulator's pseudo-terminal.
class TestMcuSeam : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { root = TestEnv::deviceRoot(); }
    void cleanup() { qputenv(McuSeam::DeviceRootVariable, root.toUtf8()); }
    void isTheHostBuild();
    void serialPorts_data();
    void serialPorts();
    void gpioPaths_data();
    void gpioPaths();
    void refusedWithoutADeviceRoot_data();
    void refusedWithoutADeviceRoot();
    void parityIsNoneOnTheHost();

private:
    QString root;
};

void TestMcuSeam::isTheHostBuild()
{
    QVERIFY(!McuSeam::isUnitBuild());
}

void TestMcuSeam::serialPorts_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("underRoot"); // empty: refused
    QTest::newRow("bare name means /dev") << "ttymxc1"
                                          << "/dev/ttymxc1";
    QTest::newRow("absolute /dev path") << "/dev/ttyUSB0"
                                        << "/dev/ttyUSB0";
    QTest::newRow("pseudo-terminal path") << "/dev/pts/3"
                                          << "/dev/pts/3";
    QTest::newRow("other absolute path") << "/tmp/port"
                                         << "/tmp/port";
    QTest::newRow("cannot climb out") << "/dev/../../etc/passwd"
                                      << "";
    QTest::newRow("bare name cannot climb out") << "../../../etc/passwd"
                                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMcuSeam::serialPorts()
{
    QFETCH(QString, port);
    QFETCH(QString, underRoot);
    LogCapture log;
    const QString path = McuSeam::serialPortPath(port);
    if (underRoot.isEmpty())
        QVERIFY(path.isEmpty());
    else
        QCOMPARE(path, root + underRoot);
}

void TestMcuSeam::gpioPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("export") << "/sys/class/gpio/export";
    QTest::newRow("direction") << "/sys/class/gpio/gpio20/direction";
    QTest::newRow("value") << "/sys/class/gpio/gpio21/value";
}

void TestMcuSeam::gpioPaths()
{
    QFETCH(QString, path);
    QCOMPARE(McuSeam::devicePath(path), root + path);
}

void TestMcuSeam::refusedWithoutADeviceRoot_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("set");
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("the real root") << QByteArray("/") << true;
    QTest::newRow("the real root, spelt long") << QByteArray("//.") << true;
}

void TestMcuSeam::refusedWithoutADeviceRoot()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, set);
    if (set)
        qputenv(McuSeam::DeviceRootVariable, variable);
    else
        qunsetenv(McuSeam::DeviceRootVariable);
    LogCapture log;
    QVERIFY(McuSeam::devicePath(QStringLiteral("/sys/class/gpio/export")).isEmpty());
    QVERIFY(McuSeam::serialPortPath(QStringLiteral("ttyUSB0")).isEmpty());
    QCOMPARE(log.count(QStringLiteral("no device root set")), 2);
}

void TestMcuSeam::parityIsNoneOnTheHost()
{
    QCOMPARE(McuSeam::serialParity(), QSerialPort::NoParity);
}

ORVANE_TEST_MAIN(TestMcuSeam)
#include "tst_mcuseam.moc"
