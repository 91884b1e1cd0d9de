#pragma once

#include "linktypes.h"

#include <QByteArray>
#include <QObject>

// Common base of the six internal-link services (ids 0 to 5). The service
// layer hands each service the payloads received for its id through
// readData(); a service sends by emitting readyReadFromService().
// Lives in the service thread, as a child of the service layer.
class ServiceBase : public QObject
{
    Q_OBJECT
public:
    ServiceBase(QObject* parent, qint8 serviceId);

    // One received payload: fromLink is Internal, messageClass the
    // transport's class (1, 2 or 3). The base version does nothing.
    virtual void readData(QByteArray data, Link fromLink, quint8 messageClass);

    quint8 serviceId;

protected:
    // For services that take only transport-acknowledged (class 1) messages
    // from the internal link, as the tunnel services do: false, with a debug
    // line, for anything else.
    static bool isInternalTransportAck(Link fromLink, quint8 messageClass);

signals:
    // A payload to send: toLink Internal, the service's own id, and the
    // message class it wants (1 acknowledged by the transport, 2 a request
    // the peer's service answers, 3 the answer to a class-2 request).
    void readyReadFromService(QByteArray data, Link toLink, quint8 serviceId, quint8 messageClass);
};
