#pragma once

#include "servicebase.h"

#include <QByteArray>

// Internal-link service 4: carries the C-link's service traffic inside the
// G-link while the G-link is up. What the microcontroller sends goes out as
// cFallbackTx to the G-link controller; what the base unit sends back comes
// in at CFallbackRx and goes to the microcontroller. The bytes pass
// unchanged: their layout belongs to the two units' microcontrollers.
// Keeps no state. Lives in the service thread, as a child of the service
// layer; the G-link controller's thread reaches it queued and is reached
// queued.
class CFallbackServiceC : public ServiceBase
{
    Q_OBJECT
public:
    static constexpr quint8 MessageClass = MSG_CLASS_TRANSP_ACK;

    // The service layer passes itself and SERV_ID_CFALLBACK.
    CFallbackServiceC(QObject* parent, serviceId_T serviceId);

    // Checks link and class, then emits cFallbackTx with the payload.
    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

signals:
    // Service traffic of the microcontroller, bound for the base unit.
    void cFallbackTx(QByteArray data);

public slots:
    // Service traffic of the base unit: sent unchanged to the microcontroller.
    void CFallbackRx(QByteArray data);
};
