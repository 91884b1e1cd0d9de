#pragma once

#include "mcuservice.h"

#include <QElapsedTimer>
#include <QVector>

// Firmware service 0: system events, one byte each, every one sent as a
// class-1 message. Acknowledges RESET (optionally only after a while, as a
// firmware still starting), answers SELECT, UNSELECT, ARM_REQUEST and
// DISARM_REQUEST with outcomes a test chooses, and sends SHUTDOWN and the
// RESET of a restart on demand. Keeps the firmware's own state (the value
// of the process image's "state" field) and reports its changes.
// Lives in the simulator's thread.
class McuSystemEventService : public McuService
{
    Q_OBJECT
public:
    // Event codes on the wire.
    enum Event : quint8 {
        Reset = 0,
        Select = 1,
        Unselect = 2,
        ArmRequest = 3,
        DisarmRequest = 4,
        Inactivity = 5,
        PowerOff = 6,
        SelectOk = 10,
        SelectFail = 11,
        UnselectDone = 12,
        ArmOk = 13,
        ArmFail = 14,
        DisarmDone = 15,
        Shutdown = 20
    };
    // The firmware's own state as its process image reports it.
    enum State : quint8 {
        Selected = 1,
        Armed = 2,
        Enabled = 3,
        Stop = 4,
        NoRiLink = 5,
        Waiting = 6,
        PoweringDown = 7
    };
    // How a request is answered. UNSELECT and DISARM_REQUEST have no
    // failure code: Fail leaves them unanswered, like Silent.
    enum class Reply { Ok, Fail, Silent };

    // One event read from the link.
    struct Received
    {
        qint64 timeMs = 0; // since the firmware started
        quint8 event = 0;
    };

    explicit McuSystemEventService(McuSimulator* mcu);

    void setSelectReply(Reply reply) { selectReply = reply; }
    void setArmReply(Reply reply) { armReply = reply; }
    void setUnselectReply(Reply reply) { unselectReply = reply; }
    void setDisarmReply(Reply reply) { disarmReply = reply; }
    // Answers go out this long after the request (0: at once).
    void setReplyDelayMs(int ms) { replyDelayMs = ms; }
    // RESETs read earlier than this after the firmware started are ignored:
    // not acknowledged, as if lost.
    void setResetAckAfterMs(int ms) { resetAckAfterMs = ms; }
    // UNSELECTs read from now on are ignored: not acknowledged, as if lost,
    // so the library gives them up.
    void setUnselectIgnored(bool ignored) { unselectIgnored = ignored; }

    quint8 state() const { return currentState; }
    // Sets the firmware's state (a machine stop is Stop) and reports it.
    void setState(quint8 state);
    // The firmware powers down: SHUTDOWN, state PoweringDown.
    void sendShutdown();
    // The firmware has restarted: state NoRiLink and a RESET to the library.
    void restart();
    // Sends any event code.
    void sendEvent(quint8 event);

    QVector<Received> events() const { return received; }
    int count(quint8 event) const;

    bool acknowledges(const McuMessage& message) override;
    void receive(const McuMessage& message) override;
    void started() override;

signals:
    void eventReceived(quint8 event);
    void stateChanged(quint8 state);

private:
    void reply(Reply outcome, quint8 ok, quint8 fail, quint8 stateOnOk, quint8 stateOnFail);
    qint64 sinceStart() const;

    Reply selectReply = Reply::Ok;
    Reply armReply = Reply::Ok;
    Reply unselectReply = Reply::Ok;
    Reply disarmReply = Reply::Ok;
    int replyDelayMs = 0;
    int resetAckAfterMs = 0;
    bool unselectIgnored = false;
    quint8 currentState = NoRiLink;
    QElapsedTimer clock;
    QVector<Received> received;
};
