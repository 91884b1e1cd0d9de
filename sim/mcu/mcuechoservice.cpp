/*
 * Stores every incoming message before replying, so messages() also holds those that get no
 * answer.
 */
#include "mcuechoservice.h"

McuEchoService::McuEchoService(quint8 serviceId, McuSimulator* mcu)
    : McuService(serviceId, mcu)
{
}

void McuEchoService::receive(const McuMessage& message)
{
    received.append(message);
    if (message.messageClass == McuMessage::ServiceAck)
        answer(message, message.payload);
}
