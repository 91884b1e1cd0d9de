// The WebSocket transport of the JSON push interface checked by a second,
// independent client: Debian's Python with its websockets module, run as a
// child process against the facade on the simulators.
#include "facadefixture.h"
#include "mcuprocessdataservice.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

namespace {
// Debian's interpreter, which has the websockets module; another first on
// PATH may not.
const QString Python = QStringLiteral("/usr/bin/python3");
const QString LedTag = QStringLiteral("led_control_1_to_8");
} // namespace

class TestJsonPushPython : public QObject
{
    Q_OBJECT
private slots:
    void pythonClientSetsLed3();
};

void TestJsonPushPython::pythonClientSetsLed3()
{
    FacadeFixture fixture;
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    fixture.link->setLedValue(3, 0);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(Python,
                 { qEnvironmentVariable("ORVANE_SOURCE_DIR")
                       + QStringLiteral("/liborvanelink/tests/jsonpush_client.py"),
                   QStringLiteral("ws://127.0.0.1:6259/") });
    QVERIFY(client.waitForStarted());
    // The facade runs in this thread: keep its event loop going meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 3 * FacadeFixture::WaitMs);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.readAllStandardOutput().contains("wire format as expected"));

    // The LED reaches the microcontroller in the outgoing process data.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QVector<McuProcessDataService::Output> outputs = fixture.outputs();
            return !outputs.isEmpty() && outputs.last().fields.value(LedTag).size() == 8
                && quint8(outputs.last().fields.value(LedTag).at(2)) == 255;
        }(),
        FacadeFixture::WaitMs);
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestJsonPushPython)
#include "tst_jsonpush_python.moc"
