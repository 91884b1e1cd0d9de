/*
 * Drives a SystemEventService from event to event and compares it with a transition table kept
 * here, apart from the service's own logic. Events go in as one-byte payloads through readData or
 * through the service's slots; the effects are read from signal spies, captured debug lines and a
 * command log on disk. A helper first brings a fresh service to the starting state, and spies
 * attached after it see just the step under test. Checks made right after a call rely on the
 * service answering before that call returns, while the repeated RESET, the return from STOP and
 * the second-thread test need a running event loop.
 */
#include "logcapture.h"
#include "metatypes.h"
#include "signalargument.h"
#include "systemeventservice.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QtTest>

#include <memory>

using S = SystemEventService;

namespace {

// Upper limit in milliseconds for the polled waits and for joining the service thread. A wait ends
// as soon as its condition holds, so a larger value slows down failing runs only.
constexpr int WaitMs = 5000;

// The transitions of the state machine; every other state x event pair
// leaves the state as it is.
int expectedNext(int state, int event)
{
    // A result equal to `state` means that no state is entered, and stateTimesEvent then expects
    // neither a change signal nor a "State:" line. SHUTDOWN in POWERING_DOWN is such a case: it
    // returns POWERING_DOWN again, so the shutdown command is not expected a second time.
    switch (event) {
    case S::RESET:
    case S::INTERNAL_FAIL:
        // A reset or a lost link ends the application only from SELECTED and ARMED_ENABLED. In
        // ARMING, for example, both events leave the state alone.
        return state == S::SELECTED || state == S::ARMED_ENABLED ? S::EXIT_APPLICATION : state;
    case S::ARM_REQUEST:
        return state == S::SELECTED ? S::ARMING : state;
    case S::SELECT_OK:
        return state == S::WAITING ? S::SELECTED : state;
    case S::SELECT_FAIL:
        return state == S::WAITING ? S::EXIT_APPLICATION : state;
    case S::ARM_OK:
        return state == S::ARMING ? S::ARMED_ENABLED : state;
    case S::ARM_FAIL:
        return state == S::ARMING ? S::SELECTED : state;
    case S::DISARM_DONE:
        return state == S::ARMED_ENABLED ? S::SELECTED : state;
    case S::SHUTDOWN:
        return S::POWERING_DOWN;
    case S::ACK_RECIEVED:
        return state == S::NO_RI_Link ? S::WAITING : state;
    case S::MACHINE_STOP:
        return state == S::ARMED_ENABLED ? S::STOP : state;
    case S::MACHINE_STOP_RESET_TIMEOUT:
        return state == S::STOP ? S::SELECTED : state;
    }
    return state;
}

// Gives the debug line expected for a received event code, whatever the state. The texts follow no
// common pattern: some end in " EVENT", others do not, and the comparison is exact. Codes without
// a case here, which include requests such as SELECT, fall through to the "No handler" line with
// their number.
QString eventLogText(int event)
{
    switch (event) {
    case S::RESET:
        return QStringLiteral("RESET EVENT");
    case S::ARM_REQUEST:
        return QStringLiteral("ARM_REQUEST");
    case S::SELECT_OK:
        return QStringLiteral("SELECT OK EVENT");
    case S::SELECT_FAIL:
        return QStringLiteral("SELECT FAIL EVENT");
    case S::UNSELECT_DONE:
        return QStringLiteral("UNSELECT DONE EVENT");
    case S::ARM_OK:
        return QStringLiteral("ARM OK EVENT");
    case S::ARM_FAIL:
        return QStringLiteral("ARM FAIL EVENT");
    case S::DISARM_DONE:
        return QStringLiteral("DISARM DONE EVENT");
    case S::SHUTDOWN:
        return QStringLiteral("SHUTDOWN EVENT");
    case S::ACK_RECIEVED:
        return QStringLiteral("ACK_RECIEVED EVENT");
    case S::INTERNAL_FAIL:
        return QStringLiteral("INTERNAL_FAIL");
    case S::MACHINE_STOP:
        return QStringLiteral("MACHINE_STOP");
    case S::MACHINE_STOP_RESET_TIMEOUT:
        return QStringLiteral("MACHINE_STOP_RESET_TIMEOUT");
    }
    return QStringLiteral("No handler for this event... %1").arg(event);
}

QString stateName(int state)
{
    // Expects a value of the States enum. For another number valueToKey returns null and the name
    // comes out empty.
    return QString::fromLatin1(QMetaEnum::fromType<S::States>().valueToKey(state));
}

QString eventName(int event)
{
    // The table test also feeds codes that have no enumerator. They get a name such as "code 99"
    // so that the test rows stay readable.
    const char* key = QMetaEnum::fromType<S::Events>().valueToKey(event);
    return key ? QString::fromLatin1(key) : QStringLiteral("code %1").arg(event);
}

QByteArray eventPayload(int event)
{
    // The code travels as a single byte, so 255 is the largest that fits. Where char is signed it
    // is stored as -1, and the service has to read it back as unsigned for systemNewEvent to
    // report 255.
    return QByteArray(1, char(event));
}

// Brings a new service from NO_RI_Link to `state` through the usual events.
void reach(S& service, int state)
{
    // Goes through the same entry as events from the microcontroller. The calls take effect before
    // they return, so the steps below can follow one another without an event loop.
    auto event = [&](int code) { service.readData(eventPayload(code), Internal, 1); };
    switch (state) {
    case S::NO_RI_Link:
        return;
    case S::POWERING_DOWN:
        // Reached straight from NO_RI_Link, since SHUTDOWN is accepted in every state. This step
        // also writes to the command log, which a caller that checks the log has to remove
        // afterwards.
        event(S::SHUTDOWN);
        return;
    default:
        break;
    }
    // Leaves NO_RI_Link for WAITING, which the remaining targets all pass through. From here the
    // path is SELECTED, ARMING, ARMED_ENABLED, STOP, and the function returns as soon as the
    // requested state is reached.
    service.resetAckRecieved();
    if (state == S::WAITING)
        return;
    if (state == S::EXIT_APPLICATION) {
        event(S::SELECT_FAIL);
        return;
    }
    event(S::SELECT_OK);
    if (state == S::SELECTED)
        return;
    event(S::ARM_REQUEST);
    if (state == S::ARMING)
        return;
    event(S::ARM_OK);
    if (state == S::ARMED_ENABLED)
        return;
    // Entering STOP starts the timed return to SELECTED. The state therefore holds only until the
    // event loop has run for the stop interval.
    service.machineStop(); // STOP
}

// Events sent to the microcontroller, in order, from a readyReadFromService spy.
QList<int> sentEvents(const QSignalSpy& spy)
{
    // Converted through quint8 so that codes above 127 do not turn negative. Each recorded payload
    // must hold at least one byte, as at(0) requires.
    QList<int> events;
    for (const QList<QVariant>& arguments : spy)
        events << quint8(arguments.at(0).toByteArray().at(0));
    return events;
}

QString systemCommandLog()
{
    // Holds one line per recorded command, such as "shutdown -h now". The tests expect an empty
    // text when no command was recorded.
    return QString::fromUtf8(
        TestEnv::readFile(TestEnv::deviceRoot() + QStringLiteral("/system-commands.log")));
}

} // namespace

// The remote-control state machine on its own: events in through readData
// and the slots, payloads out through readyReadFromService.
class TestSystemEventService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void stateTimesEvent_data();
    void stateTimesEvent();
    void internalSlotsRaiseTheirEvents();
    void constructionEntersNoRiLinkAndSendsReset();
    void statesAreKnownToQml();
    void resetRepeatsUntilAcknowledged();
    void requestsSendTheirEvents();
    void unselectEnds_data();
    void unselectEnds();
    void armInSelectedEntersArmingBeforeTheRequestLeaves();
    void armOutsideSelectedOnlySends();
    void stopReturnsToSelectedAfterOneSecond();
    void rcState_data();
    void rcState();
    void payloadBeyondTheFirstByteIsIgnored();
    void shutdownTwiceRunsTheCommandOnce();
    void rcStateToString_data();
    void rcStateToString();
    void callsFromAnotherThreadRunInTheServiceThreadInOrder();
};

void TestSystemEventService::initTestCase()
{
    // QSignalSpy can record a signal's arguments only if their types are known to the meta-type
    // system, so the registration comes before the first spy.
    registerOrvaneMetaTypes();
}

void TestSystemEventService::init()
{
    // Qt Test calls this before each test function and before each data row, so a shutdown
    // recorded by one row cannot show up in the next.
    QFile::remove(TestEnv::deviceRoot() + QStringLiteral("/system-commands.log"));
}

void TestSystemEventService::stateTimesEvent_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("event");
    // The eight states are crossed with 29 event codes, which makes 232 rows.
    const QList<int> states
        = { S::NO_RI_Link, S::WAITING,       S::SELECTED,         S::ARMED_ENABLED,
            S::STOP,       S::POWERING_DOWN, S::EXIT_APPLICATION, S::ARMING };
    QList<int> events;
    // The unbroken range covers assigned codes as well as gaps, so a code the service does not
    // handle is tested like the others.
    for (int code = 0; code <= 21; ++code)
        events << code;
    // Codes outside that range: the internally raised events by name, the plain numbers 99 and
    // 104, and 255 as the largest value of the payload byte.
    events << 99 << S::ACK_RECIEVED << S::INTERNAL_FAIL << S::MACHINE_STOP
           << S::MACHINE_STOP_RESET_TIMEOUT << 104 << 255;
    for (int state : states) {
        for (int event : events) {
            QTest::addRow("%s x %s", qPrintable(stateName(state)), qPrintable(eventName(event)))
                << state << event;
        }
    }
}

// Every event in every state, received from the microcontroller: the next
// state, the signals and the log lines.
void TestSystemEventService::stateTimesEvent()
{
    QFETCH(int, state);
    QFETCH(int, event);
    S service(nullptr, 0);
    reach(service, state);

    // The spies and the log capture start after reach, so the transitions on the way to `state`
    // are not counted.
    QSignalSpy changed(&service, &S::systemStateChanged);
    QSignalSpy newEvent(&service, &S::systemNewEvent);
    QSignalSpy selected(&service, &S::systemSelected);
    QSignalSpy emergency(&service, &S::systemEmergencyStop);
    QSignalSpy exitApp(&service, &S::exitApplication);
    QSignalSpy sent(&service, &S::readyReadFromService);
    LogCapture log;
    // Needed again although init has removed the file: for POWERING_DOWN the call to reach has
    // just recorded a shutdown, which would be taken for the effect of the tested event.
    QFile::remove(TestEnv::deviceRoot() + QStringLiteral("/system-commands.log"));

    service.readData(eventPayload(event), Internal, 1);

    const int next = expectedNext(state, event);
    const bool entered = next != state;
    if (entered) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), next);
    } else {
        QCOMPARE(changed.count(), 0);
    }
    // The event is announced once in every row, including those where the state stays as it is or
    // the code is unknown.
    QCOMPARE(newEvent.count(), 1);
    QCOMPARE(newEvent.at(0).at(0).toInt(), event);
    QCOMPARE(exitApp.count(), entered && next == S::EXIT_APPLICATION ? 1 : 0);
    QCOMPARE(emergency.count(), entered && next == S::STOP ? 1 : 0);
    // The selection result follows from the event alone. SELECT_FAIL in SELECTED, for example,
    // changes no state but still reports false.
    if (event == S::SELECT_OK || event == S::SELECT_FAIL || event == S::UNSELECT_DONE) {
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toBool(), event == S::SELECT_OK);
    } else {
        QCOMPARE(selected.count(), 0);
    }
    // A received event is never echoed; no state entered here sends one.
    QCOMPARE(sent.count(), 0);

    // The order is part of the check: the event line comes first, then the entered state, then the
    // shutdown line. SELECTED with SHUTDOWN gives "SHUTDOWN EVENT", "State: POWERING_DOWN" and the
    // starred line; SELECTED with ARM_OK gives just "ARM OK EVENT".
    QStringList expectedLog = { eventLogText(event) };
    if (entered)
        expectedLog << QStringLiteral("State: ") + stateName(next);
    if (entered && next == S::POWERING_DOWN)
        expectedLog << QStringLiteral("**********SHUTDOWN CALLED**********");
    QStringList debugLines = log.messages(QtDebugMsg);
    QCOMPARE(debugLines, expectedLog);
    // The command belongs to entering POWERING_DOWN, not to the event, so a SHUTDOWN received
    // while already powering down leaves the log empty.
    QCOMPARE(systemCommandLog(),
             entered && next == S::POWERING_DOWN ? QStringLiteral("shutdown -h now\n") : QString());
}

void TestSystemEventService::internalSlotsRaiseTheirEvents()
{
    S service(nullptr, 0);
    QSignalSpy newEvent(&service, &S::systemNewEvent);
    // The acknowledgement moves the service to WAITING, where the two following events cause no
    // transition. They must be announced through systemNewEvent all the same.
    service.resetAckRecieved();
    service.internalLinkFailed();
    service.machineStop();
    QList<int> codes;
    for (const QList<QVariant>& arguments : newEvent)
        codes << arguments.at(0).toInt();
    QCOMPARE(codes, QList<int>({ S::ACK_RECIEVED, S::INTERNAL_FAIL, S::MACHINE_STOP }));
}

void TestSystemEventService::constructionEntersNoRiLinkAndSendsReset()
{
    // Created before the service, because the first state is already logged during construction.
    LogCapture log;
    S service(nullptr, 0);
    QCOMPARE(service.serviceId, quint8(0));
    QCOMPARE(log.messages(QtDebugMsg), QStringList { QStringLiteral("State: NO_RI_Link") });
}

void TestSystemEventService::statesAreKnownToQml()
{
    S service(nullptr, 0);
    // qmlTypeId returns -1 for a type that is not registered under this module, version and name.
    QVERIFY(qmlTypeId("Zelkora.Services", 1, 0, "SystemEvent") >= 0);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nimport Zelkora.Services 1.0\n"
                      "QtObject { property int armed: SystemEvent.ARMED_ENABLED }",
                      QUrl());
    // Reading the enumerator through a small QML object proves that the type can be used from QML.
    // The component hands over ownership of the object it creates, hence the unique_ptr.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("armed").toInt(), int(S::ARMED_ENABLED));
    // The type offers its enumerators but cannot be instantiated. Creation has to fail with the
    // registered reason, not with some other error such as an unknown type.
    QQmlComponent creation(&engine);
    creation.setData("import Zelkora.Services 1.0\nSystemEvent {}", QUrl());
    QVERIFY(!creation.create());
    QVERIFY2(creation.errorString().contains(QStringLiteral("Do not instance!")),
             qPrintable(creation.errorString()));
}

// RESET every 100 ms, each a class-1 message of service 0; none after the
// acknowledgement.
void TestSystemEventService::resetRepeatsUntilAcknowledged()
{
    S service(nullptr, 0);
    QSignalSpy sent(&service, &S::readyReadFromService);
    // Spins the event loop until three messages have arrived, which proves a repeating timer and
    // not a single send. At 100 ms each this takes about 0.3 s.
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() >= 3, WaitMs);
    const auto signal = &S::readyReadFromService;
    for (int call = 0; call < sent.size(); ++call) {
        QCOMPARE(argument(sent, call, signal, "data").toByteArray(), QByteArray(1, '\0'));
        QCOMPARE(argument(sent, call, signal, "toLink").value<Link>(), Internal);
        QCOMPARE(argument(sent, call, signal, "serviceId").toInt(), 0);
        QCOMPARE(argument(sent, call, signal, "messageClass").toInt(), 1);
    }
    QSignalSpy changed(&service, &S::systemStateChanged);
    service.resetAckRecieved();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), int(S::WAITING));
    // Counted after the acknowledgement. A timer still running would add about three messages
    // during the wait below.
    const int resets = sent.count();
    QTest::qWait(3 * S::SendResetIntervalMs);
    QCOMPARE(sent.count(), resets);
}

void TestSystemEventService::requestsSendTheirEvents()
{
    S service(nullptr, 0);
    // Acknowledged before the spies exist, so the step to WAITING is not counted and `changed` can
    // be expected to stay at 0.
    service.resetAckRecieved();
    QSignalSpy sent(&service, &S::readyReadFromService);
    QSignalSpy changed(&service, &S::systemStateChanged);
    service.selectSystem();
    service.unselectSystem();
    service.disarm();
    service.setInactive();
    service.powerOff();
    // Compares the whole list, so a missing, additional or reordered message fails as well. None
    // of these requests changes the state by itself; that is left to the events coming back.
    QCOMPARE(
        sentEvents(sent),
        QList<int>({ S::SELECT, S::UNSELECT, S::DISARM_REQUEST, S::INACTIVITY, S::POWER_OFF }));
    for (int call = 0; call < sent.size(); ++call)
        QCOMPARE(argument(sent, call, &S::readyReadFromService, "messageClass").toInt(),
                 int(MSG_CLASS_TRANSP_ACK));
    QCOMPARE(changed.count(), 0);
}

void TestSystemEventService::unselectEnds_data()
{
    // `then` names what happens after the optional unselect request, and `ends` lists the values
    // unselectEnded must carry: true for acknowledged, false for given up, an empty list for no
    // signal.
    QTest::addColumn<bool>("unselect");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QVariantList>("ends");
    QTest::newRow("acknowledged") << true << "ack UNSELECT" << QVariantList { true };
    QTest::newRow("another event acknowledged") << true << "ack SELECT" << QVariantList {};
    QTest::newRow("link gave up") << true << "link failed" << QVariantList { false };
    // SELECT_OK moves the service from WAITING to SELECTED, and that entry ends an unselect still
    // in flight with false.
    QTest::newRow("send buffer emptied on SELECTED")
        << true << "SELECT_OK" << QVariantList { false };
    QTest::newRow("nothing in flight") << false << "link failed" << QVariantList {};
    QTest::newRow("acknowledged without request") << false << "ack UNSELECT" << QVariantList {};
}

void TestSystemEventService::unselectEnds()
{
    QFETCH(bool, unselect);
    QFETCH(QString, then);
    QFETCH(QVariantList, ends);
    S service(nullptr, 0);
    service.resetAckRecieved(); // WAITING
    QSignalSpy ended(&service, &S::unselectEnded);
    if (unselect)
        service.unselectSystem();
    // The texts must match those in the data function. The last branch takes whatever is left, so
    // a misspelled row would run as SELECT_OK.
    if (then == QLatin1String("ack UNSELECT"))
        service.eventAcknowledged(S::UNSELECT);
    else if (then == QLatin1String("ack SELECT"))
        service.eventAcknowledged(S::SELECT);
    else if (then == QLatin1String("link failed"))
        service.internalLinkFailed();
    else
        service.readData(QByteArray(1, char(S::SELECT_OK)), Internal, MSG_CLASS_TRANSP_ACK);
    QVariantList got;
    for (const QList<QVariant>& arguments : qAsConst(ended))
        got << arguments.at(0);
    QCOMPARE(got, ends);
    // Applies to the row in which another event was acknowledged. The request is still open there,
    // so the UNSELECT acknowledgement below would rightly end it and break the final count.
    if (unselect && ends.isEmpty())
        return; // still in flight
    // Ended once, or never sent: a late acknowledgement or failure says
    // nothing more.
    service.eventAcknowledged(S::UNSELECT);
    service.internalLinkFailed();
    QCOMPARE(ended.size(), ends.size());
}

void TestSystemEventService::armInSelectedEntersArmingBeforeTheRequestLeaves()
{
    S service(nullptr, 0);
    reach(service, S::SELECTED);
    // Both lambdas append to one list, because two separate spies could not tell which of the
    // signals came first. For example, ARMING must stand in the list before ARM_REQUEST.
    QStringList order;
    connect(&service, &S::systemStateChanged, this,
            [&](quint8 state) { order << QStringLiteral("state %1").arg(state); });
    connect(&service, &S::readyReadFromService, this,
            [&](QByteArray data) { order << QStringLiteral("sent %1").arg(int(data.at(0))); });
    QSignalSpy newEvent(&service, &S::systemNewEvent);
    service.arm();
    QCOMPARE(order,
             QStringList({ QStringLiteral("state %1").arg(int(S::ARMING)),
                           QStringLiteral("sent %1").arg(int(S::ARM_REQUEST)) }));
    // The request counts as an event of the state machine too, and it is raised once although it
    // is also sent.
    QCOMPARE(newEvent.count(), 1);
}

void TestSystemEventService::armOutsideSelectedOnlySends()
{
    S service(nullptr, 0);
    reach(service, S::WAITING);
    QSignalSpy changed(&service, &S::systemStateChanged);
    QSignalSpy sent(&service, &S::readyReadFromService);
    LogCapture log;
    service.arm();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(sentEvents(sent), QList<int>({ S::ARM_REQUEST }));
    // The event is handled and logged here as well; it just has no transition in WAITING.
    QVERIFY(log.contains(QStringLiteral("ARM_REQUEST")));
}

void TestSystemEventService::stopReturnsToSelectedAfterOneSecond()
{
    S service(nullptr, 0);
    reach(service, S::ARMED_ENABLED);
    QSignalSpy changed(&service, &S::systemStateChanged);
    QSignalSpy emergency(&service, &S::systemEmergencyStop);
    QElapsedTimer clock;
    clock.start();
    // The clock is started before the stop, so the measured time cannot come out shorter than the
    // real stay in STOP.
    service.machineStop();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), int(S::STOP));
    // A second stop while stopped changes nothing.
    service.machineStop();
    // The emergency signal belongs to entering STOP, so the repeated call must not raise it again.
    QCOMPARE(emergency.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, WaitMs);
    // The limit lies below one second because Qt's coarse timers may fire slightly early.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(changed.at(1).at(0).toInt(), int(S::SELECTED));
    // The timer stopped with the return: no further events from it.
    QSignalSpy newEvent(&service, &S::systemNewEvent);
    // Waits longer than one further interval, so a timer still repeating would show up as another
    // MACHINE_STOP_RESET_TIMEOUT event.
    QTest::qWait(S::StopResetIntervalMs + 200);
    QCOMPARE(newEvent.count(), 0);
    QCOMPARE(emergency.count(), 1);
}

void TestSystemEventService::rcState_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("stops");
    // The quotation marks around the state text come from QDebug, which quotes a streamed QString.
    QTest::newRow("4 stops") << QVariant(4) << QStringLiteral("RC state changed: 4 - \"Stop\"")
                             << true;
    // The number may arrive as a signed or an unsigned variant, and both must be recognised as 4.
    QTest::newRow("4 as unsigned stops")
        << QVariant(uint(4)) << QStringLiteral("RC state changed: 4 - \"Stop\"") << true;
    QTest::newRow("3 only logs") << QVariant(3)
                                 << QStringLiteral("RC state changed: 3 - \"Enabled\"") << false;
    QTest::newRow("9 is undefined")
        << QVariant(9) << QStringLiteral("RC state changed: 9 - \"UNDEFINED RCState9\"") << false;
}

// The microcontroller's own state (tag "state") in ARMED_ENABLED.
void TestSystemEventService::rcState()
{
    QFETCH(QVariant, value);
    QFETCH(QString, logLine);
    QFETCH(bool, stops);
    S service(nullptr, 0);
    // The emergency signal comes with entering STOP, and MACHINE_STOP leads there from
    // ARMED_ENABLED alone. In another state the stopping rows would see nothing.
    reach(service, S::ARMED_ENABLED);
    QSignalSpy emergency(&service, &S::systemEmergencyStop);
    LogCapture log;
    service.rcState(value);
    // Only the first line is compared, since a stop logs its event and the new state after it.
    // value(0) yields an empty text when nothing was logged, so the check fails cleanly instead of
    // reading past the list.
    QCOMPARE(log.messages(QtDebugMsg).value(0), logLine);
    QCOMPARE(emergency.count(), stops ? 1 : 0);
}

void TestSystemEventService::payloadBeyondTheFirstByteIsIgnored()
{
    S service(nullptr, 0);
    service.resetAckRecieved();
    QSignalSpy changed(&service, &S::systemStateChanged);
    QSignalSpy newEvent(&service, &S::systemNewEvent);
    // An empty payload holds no event code and must be dropped without an announcement.
    service.readData(QByteArray(), Internal, 1);
    QCOMPARE(newEvent.count(), 0);
    // The first byte, 0x0b or 11, decides. Were the second one handled too, the spy would count
    // two events.
    service.readData(QByteArray::fromHex("0b0a"), Internal, 2); // SELECT_FAIL, then 10
    QCOMPARE(newEvent.count(), 1);
    QCOMPARE(newEvent.at(0).at(0).toInt(), int(S::SELECT_FAIL));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), int(S::EXIT_APPLICATION));
}

// Recorded by the system-command seam, never run: the stand-in shutdown on
// PATH stays unused.
void TestSystemEventService::shutdownTwiceRunsTheCommandOnce()
{
    S service(nullptr, 0);
    LogCapture log;
    // Enters POWERING_DOWN straight from NO_RI_Link. The second SHUTDOWN finds that state already
    // entered and causes neither a command nor another log line.
    service.readData(eventPayload(S::SHUTDOWN), Internal, 1);
    service.readData(eventPayload(S::SHUTDOWN), Internal, 1);
    QCOMPARE(systemCommandLog(), QStringLiteral("shutdown -h now\n"));
    QCOMPARE(log.count(QStringLiteral("**********SHUTDOWN CALLED**********")), 1);
    QVERIFY(!QFile::exists(TestEnv::deviceRoot() + QStringLiteral("/stand-in-commands.log")));
}

void TestSystemEventService::rcStateToString_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << QStringLiteral("Selected");
    QTest::newRow("2") << 2 << QStringLiteral("Armed");
    QTest::newRow("3") << 3 << QStringLiteral("Enabled");
    QTest::newRow("4") << 4 << QStringLiteral("Stop");
    QTest::newRow("5") << 5 << QStringLiteral("No RI-Link");
    QTest::newRow("6") << 6 << QStringLiteral("Waiting");
    QTest::newRow("7") << 7 << QStringLiteral("Powering down");
    // Numbers outside 1 to 7 are appended to the fallback text without a space, and a negative one
    // keeps its sign.
    QTest::newRow("0") << 0 << QStringLiteral("UNDEFINED RCState0");
    QTest::newRow("9") << 9 << QStringLiteral("UNDEFINED RCState9");
    QTest::newRow("-1") << -1 << QStringLiteral("UNDEFINED RCState-1");
}

void TestSystemEventService::rcStateToString()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(RCStateToString(state), text);
}

// The facade calls the requests from the main thread; their effect happens in
// the service's thread, in call order.
void TestSystemEventService::callsFromAnotherThreadRunInTheServiceThreadInOrder()
{
    QThread serviceThread;
    auto* service = new S(nullptr, 0);
    service->moveToThread(&serviceThread);
    // The service is deleted through its own thread when that thread finishes, so the test must
    // not delete it as well.
    connect(&serviceThread, &QThread::finished, service, &QObject::deleteLater);
    serviceThread.start();

    // Guards the two lists and the flag, which the lambdas write in the service thread while this
    // thread clears and reads them.
    QMutex mutex;
    QList<int> sent;
    QList<int> states;
    bool allInServiceThread = true;
    // The direct connection makes the lambda run in whichever thread emits the signal. A queued
    // one would run in the service's thread regardless and hide an emission from the wrong thread.
    connect(
        service, &S::readyReadFromService, service,
        [&](QByteArray data) {
            QMutexLocker locker(&mutex);
            allInServiceThread &= QThread::currentThread() == &serviceThread;
            sent << int(data.at(0));
        },
        Qt::DirectConnection);
    connect(
        service, &S::systemStateChanged, service,
        [&](quint8 state) {
            QMutexLocker locker(&mutex);
            allInServiceThread &= QThread::currentThread() == &serviceThread;
            states << state;
        },
        Qt::DirectConnection);
    // Brings the service to SELECTED inside its own thread and blocks until that is done. A
    // blocking queued call needs two different threads; within one thread it would deadlock.
    QMetaObject::invokeMethod(
        service,
        [service] {
            service->resetAckRecieved();
            service->readData(eventPayload(S::SELECT_OK), Internal, 1);
        },
        Qt::BlockingQueuedConnection);
    {
        // Drops what the preparation recorded: the states WAITING and SELECTED and a RESET that
        // may have been sent since the thread started.
        QMutexLocker locker(&mutex);
        sent.clear();
        states.clear();
    }

    service->selectSystem();
    service->arm();
    service->disarm();
    service->unselectSystem();
    // An empty call used as a barrier. Events posted to one object are handled in order, so once
    // it has run, the four requests queued before it have run too.
    QMetaObject::invokeMethod(
        service, [] {}, Qt::BlockingQueuedConnection);

    QMutexLocker locker(&mutex);
    QVERIFY(allInServiceThread);
    QCOMPARE(sent, QList<int>({ S::SELECT, S::ARM_REQUEST, S::DISARM_REQUEST, S::UNSELECT }));
    // Of the four requests, arm alone changes the state, from SELECTED to ARMING. The other three
    // just send their events.
    QCOMPARE(states, QList<int>({ S::ARMING }));
    // Released before the join: a lambda waiting for the mutex would keep the thread from
    // finishing.
    locker.unlock();

    // The thread has to end before this function returns, because the lambdas refer to local
    // variables and a running QThread must not be destroyed.
    serviceThread.quit();
    QVERIFY(serviceThread.wait(WaitMs));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below,
// after the definition.
ORVANE_TEST_MAIN(TestSystemEventService)
#include "tst_systemeventservice.moc"
