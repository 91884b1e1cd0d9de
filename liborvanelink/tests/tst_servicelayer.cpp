#include "app.h"
#include "cfallbackservicec.h"
#include "configurationservice.h"
#include "gfallbackservicec.h"
#include "logcapture.h"
#include "mcuconfigurationservice.h"
#include "mcufirmware.h"
#include "mcuprocessdataservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"
#include "metatypes.h"
#include "notificationservice.h"
#include "processdata.h"
#include "servicelayer.h"
#include "system/hostseam.h"
#include "systemeventservice.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

using S = SystemEventService;
using McuEvents = McuSystemEventService;

namespace {

constexpr int WaitMs = 5000;
const QByteArray ResetPayload(1, '\0');

bool isSystemEvent(const McuFrameRecord& record, quint8 event)
{
    return record.decoded && record.message.serviceId == 0
        && record.message.messageClass == McuMessage::TransportAck
        && record.message.payload == QByteArray(1, char(event));
}

QString systemCommandLog()
{
    return QString::fromUtf8(
        TestEnv::readFile(TestEnv::deviceRoot() + QStringLiteral("/system-commands.log")));
}

} // namespace

// The service layer as the facade builds it (in a service thread of its own,
// over the fixture's tag tables), end to end over a pseudo-terminal against
// the simulated firmware with its services 0, 1 and 2.
class TestServiceLayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servicesZeroToFiveLiveInTheServiceThread();
    void resetRepeatsUntilAcknowledged();
    void selectArmDisarm();
    void armRefusedReturnsToSelected();
    void selectRefusedEndsTheApplication();
    void stopFromTheMicrocontrollersStateAndBack();
    void shutdownIsRecordedOnce();
    void restartOfTheMicrocontrollerEndsTheApplication();
    void linkFailureWhileSelectedEndsTheApplication();
    void processDataBothWays();
    void payloadsForServicesWithoutServiceAreDropped();
    void configurationSequence_data();
    void configurationSequence();
    void microcontrollerAsksForKeys();

private:
    void startMcu(const McuFaults& faults = McuFaults());
    void startStack();
    // Brings the state machine to `state` through the firmware's answers.
    void reach(int state);
    int lastState() const { return states.isEmpty() ? -1 : states.last(); }

    QString apps;
    std::unique_ptr<TagDatabase> tags;
    std::unique_ptr<McuSimulator> mcu;
    McuFirmware* firmware = nullptr;
    QThread* serviceThread = nullptr;
    ServiceLayer* layer = nullptr;
    SystemEventService* events = nullptr;
    ConfigurationService* configuration = nullptr;
    // What the state machine reported, relayed into this thread.
    QList<int> states;
    int emergencyStops = 0;
    int exits = 0;
};

void TestServiceLayer::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestServiceLayer::init()
{
    QDir(TestEnv::deviceRoot() + QStringLiteral("/home")).removeRecursively();
    QFile::remove(TestEnv::deviceRoot() + QStringLiteral("/system-commands.log"));
    apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
    tags = std::make_unique<TagDatabase>();
    tags->prePopulate();
    states.clear();
    emergencyStops = 0;
    exits = 0;
}

void TestServiceLayer::cleanup()
{
    if (serviceThread) {
        serviceThread->quit();
        QVERIFY(serviceThread->wait(WaitMs));
        delete serviceThread; // the layer went with the thread's finished()
    }
    serviceThread = nullptr;
    layer = nullptr;
    events = nullptr;
    configuration = nullptr;
    firmware = nullptr;
    mcu.reset();
    tags.reset();
    HostSeam::setProgramDirectory(QString());
}

void TestServiceLayer::startMcu(const McuFaults& faults)
{
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    firmware = new McuFirmware(mcu.get(), mcu.get());
    QVERIFY2(firmware->loadTables(apps), qPrintable(firmware->errorString()));
    mcu->setFaults(faults);
    QVERIFY2(mcu->start(), qPrintable(mcu->errorString()));
}

// As the facade does it: no parent, its own thread, initialize invoked
// blocking queued.
void TestServiceLayer::startStack()
{
    serviceThread = new QThread;
    layer = new ServiceLayer(tags.get(), nullptr);
    layer->moveToThread(serviceThread);
    serviceThread->start();
    connect(serviceThread, &QThread::finished, layer, &QObject::deleteLater);
    QVERIFY(QMetaObject::invokeMethod(layer, "initialize", Qt::BlockingQueuedConnection));
    const QMap<quint8, ServiceBase*> services = layer->getServices();
    events = qobject_cast<SystemEventService*>(services.value(0));
    configuration = qobject_cast<ConfigurationService*>(services.value(2));
    QVERIFY(events);
    QVERIFY(configuration);
    connect(events, &S::systemStateChanged, this, [this](quint8 state) { states << state; });
    connect(events, &S::systemEmergencyStop, this, [this] { ++emergencyStops; });
    connect(events, &S::exitApplication, this, [this] { ++exits; });
}

void TestServiceLayer::reach(int state)
{
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::WAITING), WaitMs);
    if (state == S::WAITING)
        return;
    events->selectSystem();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::SELECTED), WaitMs);
    if (state == S::SELECTED)
        return;
    events->arm();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::ARMED_ENABLED), WaitMs);
}

void TestServiceLayer::servicesZeroToFiveLiveInTheServiceThread()
{
    startMcu();
    startStack();
    const QMap<quint8, ServiceBase*> services = layer->getServices();
    QCOMPARE(services.keys(), QList<quint8>({ 0, 1, 2, 3, 4, 5 }));
    QVERIFY(qobject_cast<SystemEventService*>(services.value(0)));
    QVERIFY(qobject_cast<ProcessData*>(services.value(1)));
    QVERIFY(qobject_cast<ConfigurationService*>(services.value(2)));
    QVERIFY(qobject_cast<NotificationService*>(services.value(3)));
    QVERIFY(qobject_cast<CFallbackServiceC*>(services.value(4)));
    QVERIFY(qobject_cast<GfallbackServiceC*>(services.value(5)));
    for (quint8 id : services.keys()) {
        QCOMPARE(services.value(id)->serviceId, id);
        QCOMPARE(services.value(id)->thread(), serviceThread);
        QCOMPARE(services.value(id)->parent(), layer);
    }
    QCOMPARE(layer->thread(), serviceThread);
}

// RESET every 100 ms, the first at the first tick, until the firmware
// acknowledges one; then WAITING and no new RESET.
void TestServiceLayer::resetRepeatsUntilAcknowledged()
{
    constexpr int AckAfterMs = 600;
    startMcu();
    firmware->events()->setResetAckAfterMs(AckAfterMs);
    QElapsedTimer clock;
    clock.start();
    startStack();
    // RESETs as the service emits them, timed in the service thread.
    QMutex mutex;
    QVector<qint64> emittedMs;
    const QMetaObject::Connection watch = connect(
        events, &ServiceBase::readyReadFromService, events,
        [&](QByteArray data) {
            QMutexLocker locker(&mutex);
            if (data == ResetPayload)
                emittedMs << clock.elapsed();
        },
        Qt::DirectConnection);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::WAITING), WaitMs);
    QCOMPARE(states, QList<int>({ S::WAITING }));

    QMutexLocker locker(&mutex);
    const QVector<qint64> untilWaiting = emittedMs;
    locker.unlock();
    QVERIFY2(untilWaiting.size() >= 4, qPrintable(QString::number(untilWaiting.size())));
    QVERIFY2(untilWaiting.first() >= 90, qPrintable(QString::number(untilWaiting.first())));
    const double meanGapMs
        = double(untilWaiting.last() - untilWaiting.first()) / double(untilWaiting.size() - 1);
    QVERIFY2(meanGapMs >= 80 && meanGapMs <= 200, qPrintable(QString::number(meanGapMs)));

    // Repeated RESETs reached the firmware, which took only a late one.
    QSet<int> packets;
    for (const McuFrameRecord& record : mcu->received()) {
        if (isSystemEvent(record, McuEvents::Reset))
            packets.insert(record.message.packetNumber);
    }
    QVERIFY2(packets.size() >= 3, qPrintable(QString::number(packets.size())));
    QCOMPARE(firmware->events()->state(), quint8(McuEvents::Waiting));
    QVERIFY(firmware->events()->events().first().timeMs >= AckAfterMs);

    // No RESET is made after the acknowledgement.
    QTest::qWait(5 * S::SendResetIntervalMs);
    locker.relock();
    QCOMPARE(emittedMs, untilWaiting);
    locker.unlock();
    disconnect(watch);
}

void TestServiceLayer::selectArmDisarm()
{
    startMcu();
    startStack();
    reach(S::WAITING);
    events->selectSystem();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::SELECTED), WaitMs);
    // A loaded machine may let the transport repeat a request; at least one arrives.
    QVERIFY(firmware->events()->count(McuEvents::Select) >= 1);

    // ARMING is entered in the service thread before the request is written.
    bool requestAlreadyOnTheWire = true;
    connect(
        events, &S::systemStateChanged, events,
        [&, this](quint8 state) {
            if (state != S::ARMING)
                return;
            requestAlreadyOnTheWire = false;
            for (const McuFrameRecord& record : mcu->frameLog())
                requestAlreadyOnTheWire |= isSystemEvent(record, McuEvents::ArmRequest);
        },
        Qt::DirectConnection);
    events->arm();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::ARMED_ENABLED), WaitMs);
    QCOMPARE(states.mid(states.size() - 2), QList<int>({ S::ARMING, S::ARMED_ENABLED }));
    QVERIFY(!requestAlreadyOnTheWire);
    QVERIFY(firmware->events()->count(McuEvents::ArmRequest) >= 1);
    QCOMPARE(firmware->events()->state(), quint8(McuEvents::Armed));

    events->disarm();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::SELECTED), WaitMs);
    QVERIFY(firmware->events()->count(McuEvents::DisarmRequest) >= 1);

    events->unselectSystem();
    QTRY_VERIFY_WITH_TIMEOUT(firmware->events()->count(McuEvents::Unselect) >= 1, WaitMs);
    QTest::qWait(200);
    QCOMPARE(lastState(), int(S::SELECTED)); // UNSELECT_DONE changes no state
    QCOMPARE(exits, 0);
}

void TestServiceLayer::armRefusedReturnsToSelected()
{
    startMcu();
    firmware->events()->setArmReply(McuEvents::Reply::Fail);
    startStack();
    reach(S::SELECTED);
    events->arm();
    QTRY_COMPARE_WITH_TIMEOUT(states.mid(states.size() - 2), QList<int>({ S::ARMING, S::SELECTED }),
                              WaitMs);
    QVERIFY(firmware->events()->count(McuEvents::ArmRequest) >= 1);
}

void TestServiceLayer::selectRefusedEndsTheApplication()
{
    startMcu();
    firmware->events()->setSelectReply(McuEvents::Reply::Fail);
    startStack();
    reach(S::WAITING);
    events->selectSystem();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::EXIT_APPLICATION), WaitMs);
    QCOMPARE(exits, 1);
}

// The firmware's own state 4 in its process image stops an armed remote;
// a second later the state is SELECTED again.
void TestServiceLayer::stopFromTheMicrocontrollersStateAndBack()
{
    startMcu();
    startStack();
    reach(S::ARMED_ENABLED);
    QElapsedTimer clock;
    clock.start();
    firmware->events()->setState(McuEvents::Stop);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::STOP), WaitMs);
    QCOMPARE(tags->get(QStringLiteral("state"))->getValue().toInt(), 4);
    QCOMPARE(emergencyStops, 1);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::SELECTED), WaitMs);
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(emergencyStops, 1);
}

void TestServiceLayer::shutdownIsRecordedOnce()
{
    startMcu();
    startStack();
    reach(S::SELECTED);
    firmware->events()->sendShutdown();
    firmware->events()->sendShutdown();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::POWERING_DOWN), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(mcu->pendingCount(), 0, WaitMs); // both acknowledged
    QTest::qWait(100);
    QCOMPARE(systemCommandLog(), QStringLiteral("shutdown -h now\n"));
    QCOMPARE(states.count(S::POWERING_DOWN), 1);
    QVERIFY(!QFile::exists(TestEnv::deviceRoot() + QStringLiteral("/stand-in-commands.log")));
}

void TestServiceLayer::restartOfTheMicrocontrollerEndsTheApplication()
{
    startMcu();
    startStack();
    reach(S::SELECTED);
    firmware->events()->restart();
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::EXIT_APPLICATION), WaitMs);
    QCOMPARE(exits, 1);
}

void TestServiceLayer::linkFailureWhileSelectedEndsTheApplication()
{
    startMcu();
    startStack();
    reach(S::SELECTED);
    McuFaults faults;
    faults.silent = true;
    mcu->setFaults(faults); // the next process data message is never acknowledged
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(S::EXIT_APPLICATION), WaitMs);
    QCOMPARE(exits, 1);
}

void TestServiceLayer::processDataBothWays()
{
    startMcu();
    startStack();
    McuProcessDataService* image = firmware->processData();
    QVERIFY(image->setValue(QStringLiteral("ru_identity"), 513));
    QVERIFY(image->setValue(QStringLiteral("joystick_01"), -50));
    QVERIFY(image->setValue(QStringLiteral("switch_03"), 1));
    QVERIFY(image->setValue(QStringLiteral("encoder_value"), 1234));
    QVERIFY(image->setValue(QStringLiteral("c_link_rssi"), 77));
    QCOMPARE(image->image().size(), 18);
    image->sendImage();

    QTRY_COMPARE_WITH_TIMEOUT(tags->get(QStringLiteral("ru_identity"))->getValue().toInt(), 513,
                              WaitMs);
    QCOMPARE(tags->get(QStringLiteral("joystick_01"))->getValue().toInt(), -50);
    QCOMPARE(tags->get(QStringLiteral("switch_03"))->getValue().toBool(), true);
    QCOMPARE(tags->get(QStringLiteral("switch_02"))->getValue().toBool(), false);
    QCOMPARE(tags->get(QStringLiteral("encoder_value"))->getValue().toInt(), 1234);
    QCOMPARE(tags->get(QStringLiteral("c_link_rssi"))->getValue().toInt(), 77);

    tags->get(QStringLiteral("led_control_1_to_8"))
        ->setValue(QByteArray::fromHex("01000000000000ff"));
    const QByteArray golden = QByteArray::fromHex("0102000000000000"
                                                  "01000000000000ff");
    auto goldenSeen = [&] {
        for (const McuProcessDataService::Output& output : image->outputs()) {
            if (output.payload == golden)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(goldenSeen(), WaitMs);
    const McuProcessDataService::Output last = image->outputs().last();
    QVERIFY(last.fitsLayout);
    QCOMPARE(last.number(QStringLiteral("ru_identity")), 513);
    QCOMPARE(last.fields.value(QStringLiteral("led_control_1_to_8")),
             QByteArray::fromHex("01000000000000ff"));

    // A changed value shows in a later payload; payloads keep their period.
    tags->get(QStringLiteral("ru_charge_state"))->setValue(QVariant(-3));
    QTRY_VERIFY_WITH_TIMEOUT(
        image->outputs().last().number(QStringLiteral("ru_charge_state")) == -3, WaitMs);
    const QVector<McuProcessDataService::Output> outputs = image->outputs();
    QVERIFY(outputs.size() >= 2);
    for (int i = 1; i < outputs.size(); ++i)
        QVERIFY2(outputs.at(i).timeMs - outputs.at(i - 1).timeMs >= 350,
                 qPrintable(QString::number(outputs.at(i).timeMs - outputs.at(i - 1).timeMs)));
}

// Ids 6 and 255 reach no service; the link carries on.
void TestServiceLayer::payloadsForServicesWithoutServiceAreDropped()
{
    startMcu();
    startStack();
    reach(S::WAITING);
    LogCapture log;
    mcu->inject(McuSimulator::Injection::UnknownService, 6, QByteArray::fromHex("14"));
    mcu->inject(McuSimulator::Injection::UnknownService, 255, QByteArray::fromHex("14"));
    firmware->processData()->setValue(QStringLiteral("encoder_value"), 7);
    firmware->processData()->sendImage();
    QTRY_COMPARE_WITH_TIMEOUT(tags->get(QStringLiteral("encoder_value"))->getValue().toInt(), 7,
                              WaitMs);
    QCOMPARE(lastState(), int(S::WAITING)); // 0x14 would have been SHUTDOWN on service 0
    // Read threads of earlier tests' links may still report their closed ttys.
    const QStringList warnings
        = log.messages(QtWarningMsg)
              .filter(QRegularExpression(QStringLiteral("^(?!Serial_port_read_thread_c)")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestServiceLayer::configurationSequence_data()
{
    QTest::addColumn<int>("startDelayMs");
    QTest::addColumn<int>("unansweredTransmissions");
    QTest::newRow("firmware ready") << 0 << 0;
    QTest::newRow("firmware starts late") << 1500 << 0;
    QTest::newRow("first request lost") << 0 << 3;
}

// The 19 requests in table order, each after the previous answer; the tags
// filled from the firmware's table. A late firmware or a lost request only
// delays the sequence.
void TestServiceLayer::configurationSequence()
{
    QFETCH(int, startDelayMs);
    QFETCH(int, unansweredTransmissions);
    McuFaults faults;
    faults.startDelayMs = startDelayMs;
    startMcu(faults);
    McuConfigurationService* parameters = firmware->configuration();
    parameters->ignoreRequests(unansweredTransmissions);
    parameters->setAnswer(QStringLiteral("RUID"), McuConfigurationService::NoValue);
    startStack();
    tags->get(QStringLiteral("ru_id"))->setValue(QVariant(99));
    configuration->requestConfigurationParameters(); // from this thread, as the facade does

    QTRY_COMPARE_WITH_TIMEOUT(tags->get(QStringLiteral("encoder_id"))->getValue().toUInt(), 0x31u,
                              4 * WaitMs);

    // Requests in table order, retransmissions of one request folded.
    QStringList names;
    for (const QString& name : parameters->requestNames()) {
        if (names.isEmpty() || names.last() != name)
            names << name;
    }
    QStringList table;
    for (const ConfigurationService::RCConfig& row : ConfigurationService::parameterTable())
        table << row.configName;
    QCOMPARE(names, table);

    // On the wire: no new request before the answer to the previous one.
    QString awaited;
    bool answered = true;
    for (const McuFrameRecord& record : mcu->frameLog()) {
        if (!record.decoded || record.message.serviceId != 2)
            continue;
        const QString name = QString::fromLatin1(record.message.payload);
        if (record.isReceived() && record.message.messageClass == McuMessage::ServiceAck) {
            if (name != awaited) {
                QVERIFY2(answered,
                         qPrintable(name + QStringLiteral(" before an answer to ") + awaited));
                awaited = name;
                answered = false;
            }
        } else if (!record.isReceived() && record.message.messageClass == McuMessage::Ack) {
            answered = true;
        }
    }

    auto value = [&](const char* name) { return tags->get(QLatin1String(name))->getValue(); };
    QCOMPARE(value("rc_sw_rev").toString(), QStringLiteral("1.2.4"));
    QCOMPARE(value("ec_sw_rev").toString(), QStringLiteral("2.5"));
    QCOMPARE(value("hw_rev").toString(), QStringLiteral("1.1.3"));
    QCOMPARE(value("hw_id").toUInt(), 4660u);
    QCOMPARE(value("ru_id").toUInt(), 99u);
    QCOMPARE(value("clink_radio_type").toUInt(), 2u);
    QCOMPARE(value("joystick_04_id").toUInt(), 0x14u);
    QCOMPARE(value("switch_01_id").toUInt(), 0x21u);
    QCOMPARE(value("switch_08_id").toUInt(), 0x28u);
}

void TestServiceLayer::microcontrollerAsksForKeys()
{
    startMcu();
    startStack();
    App app(QStringLiteral("controlapp"), apps + QStringLiteral("/controlapp"));
    configuration->setConfigurationParameters(&app);
    reach(S::WAITING);
    McuConfigurationService* parameters = firmware->configuration();
    for (const char* name : { "BUID", "GFBM", "RUKY", "NONE", "name" })
        parameters->requestKey(QLatin1String(name));
    QTRY_COMPARE_WITH_TIMEOUT(parameters->keyAnswers().size(), 5, WaitMs);
    QMap<QString, QByteArray> answers;
    for (const McuConfigurationService::KeyAnswer& answer : parameters->keyAnswers())
        answers.insert(answer.name, answer.value);
    QCOMPARE(answers.value(QStringLiteral("BUID")), QByteArray::fromHex("0c000000"));
    QCOMPARE(answers.value(QStringLiteral("GFBM")), QByteArray::fromHex("02000000"));
    QCOMPARE(answers.value(QStringLiteral("RUKY")), QByteArray::fromHex("78563412"));
    QCOMPARE(answers.value(QStringLiteral("NONE")), QByteArray::fromHex("ffffffff"));
    QCOMPARE(answers.value(QStringLiteral("name")), QByteArray::fromHex("00000000"));
}

ORVANE_TEST_MAIN(TestServiceLayer)
#include "tst_servicelayer.moc"
