#include "mcusystemeventservice.h"

#include <QTimer>

McuSystemEventService::McuSystemEventService(McuSimulator* mcu)
    : McuService(0, mcu)
{
    clock.start();
}

void McuSystemEventService::started()
{
    clock.restart();
}

qint64 McuSystemEventService::sinceStart() const
{
    return clock.elapsed();
}

bool McuSystemEventService::acknowledges(const McuMessage& message)
{
    if (message.payload.isEmpty())
        return true;
    const quint8 event = quint8(message.payload.at(0));
    if (event == Unselect)
        return !unselectIgnored;
    return event != Reset || sinceStart() >= resetAckAfterMs;
}

void McuSystemEventService::setState(quint8 state)
{
    if (state == currentState)
        return;
    currentState = state;
    emit stateChanged(state);
}

void McuSystemEventService::sendShutdown()
{
    sendEvent(Shutdown);
    setState(PoweringDown);
}

void McuSystemEventService::restart()
{
    setState(NoRiLink);
    sendEvent(Reset);
}

void McuSystemEventService::sendEvent(quint8 event)
{
    send(QByteArray(1, char(event)));
}

int McuSystemEventService::count(quint8 event) const
{
    int n = 0;
    for (const Received& entry : received)
        n += entry.event == event ? 1 : 0;
    return n;
}

void McuSystemEventService::receive(const McuMessage& message)
{
    if (message.messageClass != McuMessage::TransportAck || message.payload.isEmpty())
        return;
    const quint8 event = quint8(message.payload.at(0));
    received.append({ sinceStart(), event });
    emit eventReceived(event);

    switch (event) {
    case Reset:
        // Acknowledged by the transport: the link is up.
        if (currentState == NoRiLink)
            setState(Waiting);
        break;
    case Select:
        reply(selectReply, SelectOk, SelectFail, Selected, Waiting);
        break;
    case Unselect:
        reply(unselectReply, UnselectDone, 0, Waiting, currentState);
        break;
    case ArmRequest:
        reply(armReply, ArmOk, ArmFail, Armed, Selected);
        break;
    case DisarmRequest:
        reply(disarmReply, DisarmDone, 0, Selected, currentState);
        break;
    default:
        break;
    }
}

// `fail` 0: the request has no failure answer.
void McuSystemEventService::reply(Reply outcome, quint8 ok, quint8 fail, quint8 stateOnOk,
                                  quint8 stateOnFail)
{
    if (outcome == Reply::Silent || (outcome == Reply::Fail && fail == 0))
        return;
    const quint8 answer = outcome == Reply::Ok ? ok : fail;
    const quint8 newState = outcome == Reply::Ok ? stateOnOk : stateOnFail;
    auto act = [this, answer, newState] {
        setState(newState);
        sendEvent(answer);
    };
    if (replyDelayMs > 0)
        QTimer::singleShot(replyDelayMs, this, act);
    else
        act();
}
