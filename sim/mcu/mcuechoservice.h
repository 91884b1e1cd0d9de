#pragma once

#include "mcuservice.h"

#include <QVector>

// A service for tests and for trying the link by hand: keeps every message it
// receives and answers each class-2 request with the request's own payload.
class McuEchoService : public McuService
{
    Q_OBJECT
public:
    McuEchoService(quint8 serviceId, McuSimulator* mcu);

    void receive(const McuMessage& message) override;
    QVector<McuMessage> messages() const { return received; }

private:
    QVector<McuMessage> received;
};
