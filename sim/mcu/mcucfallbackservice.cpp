#include "mcucfallbackservice.h"

#include <QMutexLocker>

McuCFallbackService::McuCFallbackService(McuSimulator* mcu)
    : McuService(Id, mcu)
{
}

void McuCFallbackService::receive(const McuMessage& message)
{
    if (message.messageClass != McuMessage::TransportAck) {
        {
            QMutexLocker lock(&mutex);
            badPayloads.append(message.payload);
        }
        emit malformedReceived(message.payload);
        return;
    }
    {
        QMutexLocker lock(&mutex);
        payloads.append(message.payload);
    }
    emit serviceDataFromBase(message.payload);
}

void McuCFallbackService::serviceDataToBase(QByteArray data)
{
    send(data);
}

QByteArrayList McuCFallbackService::received() const
{
    QMutexLocker lock(&mutex);
    return payloads;
}

QByteArrayList McuCFallbackService::malformed() const
{
    QMutexLocker lock(&mutex);
    return badPayloads;
}

void McuCFallbackService::clearRecords()
{
    QMutexLocker lock(&mutex);
    payloads.clear();
    badPayloads.clear();
}
