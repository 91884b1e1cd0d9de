#pragma once

#include "mcumessage.h"

#include <QObject>

class McuSimulator;

// Base of one firmware service (ids 0 to 5) of the simulated microcontroller.
// A service is created with the simulator as its parent and registers itself
// for its id; from then on the simulator hands it every message for that id.
// Lives in the simulator's thread.
class McuService : public QObject
{
    Q_OBJECT
public:
    McuService(quint8 serviceId, McuSimulator* mcu);
    ~McuService() override;

    quint8 serviceId() const { return id; }
    McuSimulator* mcu() const { return simulator; }

    // One message for this service:
    //  - class 1: already acknowledged by the simulator's transport;
    //  - class 2: a request; answer it with answer(message, payload);
    //  - class 3: an answer to one of this service's class-2 requests
    //    (empty acknowledgements stay in the transport).
    virtual void receive(const McuMessage& message) = 0;

    // Whether the firmware takes a class-1 message for this service at all:
    // one refused here is neither acknowledged nor handed to receive(), as
    // if it had been lost (a firmware still busy starting, for instance).
    virtual bool acknowledges(const McuMessage& message)
    {
        Q_UNUSED(message)
        return true;
    }

    // Called when the firmware starts (after any scripted late start); a
    // service that sends on its own starts its timers here.
    virtual void started() { }

protected:
    // Sends a payload with the simulator's numbering and retransmission
    // (class 1 or 2); returns the packet number used.
    quint8 send(const QByteArray& payload, quint8 messageClass = McuMessage::TransportAck);
    // Answers a class-2 request: class 3 with the request's packet number.
    void answer(const McuMessage& request, const QByteArray& payload);

private:
    quint8 id;
    McuSimulator* simulator;
};
