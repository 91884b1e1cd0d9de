#pragma once

#include "servicebase.h"
#include "servicecallqueue.h"

#include <QString>
#include <QVariant>

class QTimer;

// Service 0: the remote-control state machine. Resets the microcontroller's
// side of the link until it answers, follows selection, arming and
// disarming, turns a machine stop into STOP for one second, ends the
// application when the link or the microcontroller is lost while selected or
// armed, and powers the unit down on SHUTDOWN. Events are one byte on the
// wire, always sent with message class 1.
// Lives in the service thread. arm, disarm, selectSystem and unselectSystem
// may be called from any thread: their effect happens in the service thread,
// in the order of the calls.
class SystemEventService : public ServiceBase
{
    Q_OBJECT
public:
    enum States {
        NO_RI_Link = 0,
        WAITING = 1,
        SELECTED = 2,
        ARMED_ENABLED = 3,
        STOP = 4,
        POWERING_DOWN = 5,
        EXIT_APPLICATION = 6,
        ARMING = 7
    };
    Q_ENUM(States)

    // Event codes: the one payload byte of service 0. Codes from 100 on are
    // raised inside the library.
    enum Events {
        RESET = 0,
        SELECT = 1,
        UNSELECT = 2,
        ARM_REQUEST = 3,
        DISARM_REQUEST = 4,
        INACTIVITY = 5,
        POWER_OFF = 6,
        SELECT_OK = 10,
        SELECT_FAIL = 11,
        UNSELECT_DONE = 12,
        ARM_OK = 13,
        ARM_FAIL = 14,
        DISARM_DONE = 15,
        SHUTDOWN = 20,
        ACK_RECIEVED = 100,
        INTERNAL_FAIL = 101,
        MACHINE_STOP = 102,
        MACHINE_STOP_RESET_TIMEOUT = 103
    };
    Q_ENUM(Events)

    static constexpr int SendResetIntervalMs = 100;
    static constexpr int StopResetIntervalMs = 1000;

    SystemEventService(QObject* parent, quint8 serviceId);

    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

    // Sends SELECT.
    Q_INVOKABLE void selectSystem();
    // Sends UNSELECT; unselectEnded() follows once the microcontroller has
    // acknowledged it or the link has given it up.
    Q_INVOKABLE void unselectSystem();
    // Handles ARM_REQUEST locally (SELECTED becomes ARMING), then sends it,
    // whatever the state.
    Q_INVOKABLE void arm();
    // Sends DISARM_REQUEST.
    Q_INVOKABLE void disarm();
    // Emits systemStateReported() with the current state, for a receiver
    // connected after the service started.
    Q_INVOKABLE void reportState();
    // Send INACTIVITY and POWER_OFF.
    void setInactive();
    void powerOff();

public slots:
    // The transport layer saw a RESET acknowledged: ACK_RECIEVED.
    void resetAckRecieved();
    // The transport layer gave up on a message: INTERNAL_FAIL; an UNSELECT
    // waiting for its acknowledgement went with it.
    void internalLinkFailed();
    // The transport layer saw one of our events acknowledged.
    void eventAcknowledged(quint8 event);
    // The stop button: MACHINE_STOP.
    void machineStop();
    // The microcontroller's own state (tag "state"): logged; RcState::Stop is a
    // MACHINE_STOP.
    void rcState(QVariant state);

signals:
    // After the entry actions of every state entered.
    void systemStateChanged(quint8 state);
    // The current state, on reportState() (no state was entered).
    void systemStateReported(quint8 state);
    // On entering STOP.
    void systemEmergencyStop();
    // On entering EXIT_APPLICATION.
    void exitApplication();
    // After every event handled, whether it changed the state or not.
    void systemNewEvent(quint8 event);
    // True on SELECT_OK, false on SELECT_FAIL and UNSELECT_DONE.
    void systemSelected(bool state);
    // The UNSELECTs sent so far have left the link: acknowledged by the
    // microcontroller (true), or dropped unacknowledged (false) when the
    // link gave up or the send buffer was emptied on entering SELECTED.
    void unselectEnded(bool acknowledged);

private slots:
    void sendReset();
    void stopResetTimeout();

private:
    void sendEvent(Events event);
    void handleEvent(quint8 event);
    void enterState(States state);
    void endUnselect(bool acknowledged);

    States currentState = NO_RI_Link;
    // UNSELECTs sent and not yet acknowledged or dropped.
    int unselectsInFlight = 0;
    QTimer* sendResetTimer = nullptr;
    QTimer* stopResetTimer = nullptr;
    ServiceCallQueue calls { this };
};

// The microcontroller's own state values, as its tag "state" carries them.
// The firmware numbers its states its own way: these are not the values of
// SystemEventService::States.
enum class RcState : int {
    Selected = 1,
    Armed = 2,
    Enabled = 3,
    Stop = 4,
    NoRiLink = 5,
    Waiting = 6,
    PoweringDown = 7
};

// Names the microcontroller's own state values: "Selected" ... "Powering
// down"; any other value "UNDEFINED RCState" and the number.
QString RCStateToString(int state);
