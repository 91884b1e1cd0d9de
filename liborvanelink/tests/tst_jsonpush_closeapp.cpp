// "closeapp" ends the process, so the program holding the facade is this one
// again, run as a child on the control-system application with both JSON
// transports on. This process keeps the microcontroller simulator and the
// launcher stand-in, and records when the simulator acknowledged the UNSELECT
// and when "appClose" reached the launcher, both on the simulator's clock.
// One row per run: a child's link leaves the simulated firmware in a state of
// its own.
#include "facadefixture.h"
#include "mcusystemeventservice.h"
#include "testmain.h"
#include "transportlayer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>

namespace {
// Set in the child's environment: the application directory it runs in.
const char* const ChildVariable = "TST_JSONPUSH_CLOSEAPP_CHILD";
const QUrl ServerUrl(QStringLiteral("ws://127.0.0.1:6259/"));
constexpr quint16 UdpInPort = 6261;
const QByteArray CloseApp = R"({"msgtype":"event","event":{"eventName":"closeapp"}})";
const QByteArray AppClose = "appClose";
constexpr quint8 Unselect = McuSystemEventService::Unselect;
constexpr int AckDelayMs = 25;
// A child under the sanitizer on a loaded machine starts slowly.
constexpr int ChildWaitMs = 60000;
// Slack on the closing bound for a loaded machine: the bound itself is what
// is checked, not speed.
constexpr qint64 BoundSlackMs = 5000;

int runChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HostSeam::setProgramDirectory(qEnvironmentVariable(ChildVariable));
    new OrvaneLink(); // never deleted, as in the programs
    return app.exec();
}

bool isUnselect(const McuFrameRecord& record)
{
    return record.isReceived() && record.decoded
        && record.message.messageClass == McuMessage::TransportAck
        && record.message.serviceId == SERV_ID_SYSTEM_EVENT
        && record.message.payload == QByteArray(1, char(Unselect));
}
} // namespace

class TestJsonPushCloseApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { fixture.stopLogCapture(); }
    void closeApp_data();
    void closeApp();

private:
    FacadeFixture fixture;
    // When "appClose" reached the launcher stand-in, on the simulator's
    // clock (-1: not yet).
    qint64 appCloseUs = -1;
};

void TestJsonPushCloseApp::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    // Behind the fixture's own handler, which keeps the socket and its bytes.
    QObject::connect(fixture.launcher.get(), &QLocalServer::newConnection, this, [this] {
        QLocalSocket* socket = fixture.launcherSocket;
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this] {
            if (appCloseUs < 0 && fixture.launcherBytes.contains(AppClose))
                appCloseUs = fixture.inSimulator([this] { return fixture.mcu->elapsedUs(); });
        });
    });
}

void TestJsonPushCloseApp::closeApp_data()
{
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("acknowledged") << true;
    QTest::newRow("given up") << false;
}

void TestJsonPushCloseApp::closeApp()
{
    QFETCH(bool, acknowledged);

    QProcess child;
    QByteArray childLog;
    connect(&child, &QProcess::readyReadStandardError,
            [&] { childLog.append(child.readAllStandardError()); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable),
               fixture.applicationsDir + QStringLiteral("/controlapp"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(ChildWaitMs));

    // The child's facade is up, its WebSocket server listens and its state
    // machine has entered SELECTED (which empties the link's send buffer:
    // an UNSELECT sent before would be dropped).
    QTRY_VERIFY_WITH_TIMEOUT(childLog.contains("JsonInterfaceWebSocketServer listening on"),
                             ChildWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(childLog.contains("State: SELECTED"), ChildWaitMs);
    fixture.inSimulator([this, acknowledged] {
        if (!acknowledged) {
            fixture.firmware->events()->setUnselectIgnored(true);
            return;
        }
        // Acknowledgements a little late, well inside the link's patience:
        // an "appClose" that did not wait for the UNSELECT's would come
        // first.
        McuFaults faults = fixture.mcu->faults();
        faults.ackDelayMs = AckDelayMs;
        fixture.mcu->setFaults(faults);
    });
    fixture.inSimulator([this] { fixture.mcu->clearFrameLog(); });

    QWebSocket client;
    client.open(ServerUrl);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState,
                              FacadeFixture::WaitMs);
    QCOMPARE(client.sendTextMessage(QString::fromUtf8(CloseApp)), qint64(CloseApp.size()));

    // A second "closeapp", over the other transport, while the first is
    // being carried out (or after the child has gone): it is ignored.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.inSimulator([this] {
        const QVector<McuFrameRecord> records = fixture.mcu->received();
        return std::any_of(records.begin(), records.end(), isUnselect);
    }) || child.state() == QProcess::NotRunning,
                             FacadeFixture::WaitMs);
    QUdpSocket udp;
    QCOMPARE(udp.writeDatagram(CloseApp, QHostAddress::LocalHost, UdpInPort),
             qint64(CloseApp.size()));

    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, ChildWaitMs);
    childLog.append(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, childLog.right(4000).constData());

    QTRY_VERIFY_WITH_TIMEOUT(appCloseUs >= 0, FacadeFixture::WaitMs);
    QCOMPARE(fixture.launcherBytes.count(AppClose), 1);

    const QVector<McuFrameRecord> records
        = fixture.inSimulator([this] { return fixture.mcu->frameLog(); });
    const auto unselect = std::find_if(records.begin(), records.end(), isUnselect);
    QVERIFY(unselect != records.end());
    const auto ack = std::find_if(unselect, records.end(), [&](const McuFrameRecord& record) {
        return !record.isReceived() && record.isAck()
            && record.message.serviceId == SERV_ID_SYSTEM_EVENT
            && record.message.packetNumber == unselect->message.packetNumber;
    });
    if (acknowledged) {
        QVERIFY(ack != records.end());
        QVERIFY2(ack->timeUs < appCloseUs,
                 qPrintable(QStringLiteral("UNSELECT acknowledged at %1 us, appClose at %2 us")
                                .arg(ack->timeUs)
                                .arg(appCloseUs)));
        QVERIFY(childLog.contains("OrvaneLink::closeApp: UNSELECT acknowledged"));
    } else {
        QVERIFY(ack == records.end());
        // Sent until the link gave it up; "appClose" all the same, within
        // the bound.
        QVERIFY(std::count_if(records.begin(), records.end(), isUnselect)
                >= TransportLayer::MaxTransmissions);
        const bool givenUp = childLog.contains("OrvaneLink::closeApp: UNSELECT given up");
        QVERIFY(givenUp || childLog.contains("OrvaneLink::closeApp: no word on the UNSELECT"));
        QVERIFY2(appCloseUs - unselect->timeUs
                     < (OrvaneLink::CloseAppUnselectWaitMs + BoundSlackMs) * 1000,
                 qPrintable(QStringLiteral("appClose %1 us after the UNSELECT")
                                .arg(appCloseUs - unselect->timeUs)));
        // The link's failure ends the application, and the state machine
        // hears of it before closeApp's wait does: that request is ignored.
        if (givenUp)
            QVERIFY(childLog.contains(
                "OrvaneLink::closeApp: already waiting for the UNSELECT, ignored"));
    }
    // Nothing went to the launcher before "appClose".
    QVERIFY(fixture.launcherBytes.endsWith(AppClose));
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        return runChild(argc, argv);
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestJsonPushCloseApp>();
    QCoreApplication app(argc, argv);
    TestJsonPushCloseApp test;
    return TestMain::exec(&test, argc, argv);
}

#include "tst_jsonpush_closeapp.moc"
