#include "logcapture.h"
#include "machinestop.h"
#include "simgpioline.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

// The stop-button watcher against a simulated sysfs GPIO line under the
// test's device root.
namespace {
constexpr int Gpio = 37;
constexpr int WaitMs = 3000;
} // namespace

class TestMachineStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { root = TestEnv::deviceRoot(); }
    void init();
    void cleanup();
    void constructorExportsTheLineAsInput();
    void pollsSeeTheButton_data();
    void pollsSeeTheButton();
    void missingSysfsFilesAreWarnedAndTheWatcherGoesOn_data();
    void missingSysfsFilesAreWarnedAndTheWatcherGoesOn();
    void buttonHeldAtStartIsNotSignalledAgain();
    void theTimerPollsEvery250Ms();
    void aDeepDeviceRootWorks();
    void theSimulatorsCommandLineDrivesTheLine();

private:
    QString root;
    std::unique_ptr<SimGpioLine> line;
};

void TestMachineStop::init()
{
    line = std::make_unique<SimGpioLine>(root, Gpio);
    QVERIFY(line->layOut());
}

void TestMachineStop::cleanup()
{
    qputenv(HostSeam::DeviceRootVariable, root.toUtf8());
    QDir(root + QStringLiteral("/sys")).removeRecursively();
}

void TestMachineStop::constructorExportsTheLineAsInput()
{
    LogCapture log;
    MachineStop stop(nullptr);
    QCOMPARE(line->exported(), QByteArray("37"));
    QCOMPARE(line->direction(), QByteArray("in"));
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_NOT_PRESSED);
}

void TestMachineStop::pollsSeeTheButton_data()
{
    // One poll per value; a null value means the value file is missing.
    // `signals` counts stopPressed() after each poll, `states` gives the
    // state each poll returns (R released, P pressed).
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QList<int>>("signalCounts");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("warnings");

    const QByteArray missing;
    QTest::newRow("released stays quiet")
        << QByteArrayList { "1\n", "1\n" } << QList<int> { 0, 0 } << "RR" << QStringList();
    QTest::newRow("released without line feed")
        << QByteArrayList { "1" } << QList<int> { 0 } << "R" << QStringList();
    QTest::newRow("press held over polls gives one signal")
        << QByteArrayList { "1\n", "0\n", "0\n" } << QList<int> { 0, 1, 1 } << "RPP"
        << QStringList();
    QTest::newRow("press, release, press again")
        << QByteArrayList { "0\n", "1\n", "0\n" } << QList<int> { 1, 1, 2 } << "PRP"
        << QStringList();
    QTest::newRow("missing value file counts as pressed, once")
        << QByteArrayList { missing, missing } << QList<int> { 1, 1 } << "PP"
        << QStringList { "Failed to read stop button gpio fd",
                         "Failed to read stop button gpio fd" };
    QTest::newRow("missing, then released, then pressed")
        << QByteArrayList { missing, "1\n", "0\n" } << QList<int> { 1, 1, 2 } << "PRP"
        << QStringList { "Failed to read stop button gpio fd" };
    QTest::newRow("empty value counts as pressed")
        << QByteArrayList { "" } << QList<int> { 1 } << "P"
        << QStringList { "Error reading stop button" };
    QTest::newRow("other character counts as pressed")
        << QByteArrayList { "x\n", "0\n" } << QList<int> { 1, 1 } << "PP"
        << QStringList { "Error reading stop button" };
    QTest::newRow("a line feed first counts as pressed")
        << QByteArrayList { "\n1" } << QList<int> { 1 } << "P"
        << QStringList { "Error reading stop button" };
}

void TestMachineStop::pollsSeeTheButton()
{
    QFETCH(QByteArrayList, values);
    QFETCH(QList<int>, signalCounts);
    QFETCH(QString, states);
    QFETCH(QStringList, warnings);

    MachineStop stop(nullptr); // its own first poll sees the line released
    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    LogCapture log;
    for (int i = 0; i < values.size(); ++i) {
        if (values.at(i).isNull())
            QVERIFY(line->removeValue());
        else
            QVERIFY(line->setValue(values.at(i)));
        const MachineStop::STOPBUTTON_STATE state = stop.checkButtonState();
        QCOMPARE(state == MachineStop::STOP_BUTTON_PRESSED ? QChar('P') : QChar('R'), states.at(i));
        QCOMPARE(pressed.size(), signalCounts.at(i));
    }
    QCOMPARE(log.messages(QtWarningMsg), warnings);
}

void TestMachineStop::missingSysfsFilesAreWarnedAndTheWatcherGoesOn_data()
{
    QTest::addColumn<QString>("missingFile");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no export file") << "export"
                                    << "Not able to get GPIO for Machine Stop";
    QTest::newRow("no direction file") << "direction"
                                       << "Not able to set GPIO direction for Machine Stop";
}

void TestMachineStop::missingSysfsFilesAreWarnedAndTheWatcherGoesOn()
{
    QFETCH(QString, missingFile);
    QFETCH(QString, warning);
    QVERIFY(QFile::remove(missingFile == QLatin1String("export") ? line->exportPath()
                                                                 : line->directionPath()));
    LogCapture log;
    MachineStop stop(nullptr);
    QCOMPARE(log.messages(QtWarningMsg), QStringList { warning });

    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    QVERIFY(line->press());
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_PRESSED);
    QCOMPARE(pressed.size(), 1);
}

void TestMachineStop::buttonHeldAtStartIsNotSignalledAgain()
{
    QVERIFY(line->press());
    MachineStop stop(nullptr); // its own poll signals before anyone listens
    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_PRESSED);
    QCOMPARE(pressed.size(), 0);

    QVERIFY(line->release());
    stop.checkButtonState();
    QVERIFY(line->press());
    stop.checkButtonState();
    QCOMPARE(pressed.size(), 1);
}

void TestMachineStop::theTimerPollsEvery250Ms()
{
    MachineStop stop(nullptr);
    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    QVERIFY(line->press());
    QVERIFY(pressed.wait(WaitMs));
    // Held down over several more polls: still the one signal.
    QTest::qWait(3 * MachineStop::PollIntervalMs);
    QCOMPARE(pressed.size(), 1);
}

void TestMachineStop::aDeepDeviceRootWorks()
{
    // The sysfs paths under a device root are far longer than 40 characters.
    const QString deep = root + QStringLiteral("/") + QString(120, QLatin1Char('d'));
    qputenv(HostSeam::DeviceRootVariable, deep.toUtf8());
    SimGpioLine deepLine(deep, Gpio);
    QVERIFY(deepLine.layOut());

    LogCapture log;
    MachineStop stop(nullptr);
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
    QCOMPARE(deepLine.exported(), QByteArray("37"));
    QCOMPARE(deepLine.direction(), QByteArray("in"));

    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    QVERIFY(deepLine.press());
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_PRESSED);
    QCOMPARE(pressed.size(), 1);
    QDir(deep).removeRecursively();
}

void TestMachineStop::theSimulatorsCommandLineDrivesTheLine()
{
    QDir(root + QStringLiteral("/sys")).removeRecursively();
    const auto run = [](const QString& action) {
        QProcess sim;
        sim.start(TestEnv::binaryDir() + QStringLiteral("/sim/gpio/orvane-gpio-sim"), { action });
        return sim.waitForFinished(10000) && sim.exitStatus() == QProcess::NormalExit
            && sim.exitCode() == 0;
    };
    QVERIFY(run(QStringLiteral("layout")));
    MachineStop stop(nullptr);
    QSignalSpy pressed(&stop, &MachineStop::stopPressed);
    QCOMPARE(line->exported(), QByteArray("37"));

    QVERIFY(run(QStringLiteral("press")));
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_PRESSED);
    QVERIFY(run(QStringLiteral("release")));
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_NOT_PRESSED);
    QVERIFY(run(QStringLiteral("remove")));
    QCOMPARE(stop.checkButtonState(), MachineStop::STOP_BUTTON_PRESSED);
    QCOMPARE(pressed.size(), 2);
    QVERIFY(!run(QStringLiteral("bogus")));
}

ORVANE_TEST_MAIN(TestMachineStop)
#include "tst_machinestop.moc"
