/*
 * Ties a service's registration to its lifetime and sends its messages under its id.
 */
#include "mcuservice.h"

#include "mcusimulator.h"

McuService::McuService(quint8 serviceId, McuSimulator* mcu)
    : QObject(mcu)
    , id(serviceId)
    , simulator(mcu)
{
    simulator->setService(id, this);
}

McuService::~McuService()
{
    // Leaves alone another service registered since for the same id.
    if (simulator->service(id) == this)
        simulator->setService(id, nullptr);
}

quint8 McuService::send(const QByteArray& payload, quint8 messageClass)
{
    return simulator->send(id, payload, messageClass);
}

void McuService::answer(const McuMessage& request, const QByteArray& payload)
{
    simulator->answer(request, payload);
}
