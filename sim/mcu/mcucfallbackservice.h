#pragma once

#include "mcuservice.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>

// Firmware service 4 of the simulated microcontroller: the C-link's service
// traffic carried through the G-link. What the firmware's C-link side has for
// the base unit goes to the main processor unchanged (serviceDataToBase);
// what the base unit sent back arrives here, is recorded and handed on
// (serviceDataFromBase). The bytes are the firmware's own: nothing here reads
// them. Lives in the simulator's thread; the records may be read from any
// thread.
class McuCFallbackService : public McuService
{
    Q_OBJECT
public:
    static constexpr quint8 Id = 4;

    explicit McuCFallbackService(McuSimulator* mcu);

    void receive(const McuMessage& message) override;

    // Class-1 payloads received from the main processor, in order.
    QByteArrayList received() const;
    // Payloads that came with another class than 1.
    QByteArrayList malformed() const;
    void clearRecords();

signals:
    // Service bytes of the base unit, as the main processor delivered them.
    void serviceDataFromBase(QByteArray data);
    void malformedReceived(QByteArray payload);

public slots:
    // Service bytes for the base unit: one class-1 message on service 4.
    void serviceDataToBase(QByteArray data);

private:
    mutable QMutex mutex;
    QByteArrayList payloads;
    QByteArrayList badPayloads;
};
