#pragma once

#include "servicebase.h"

// Service 3: the microcontroller's notifications, acknowledgements and audible messages.
// Lives in the service thread. Stand-in until the service is built: it takes
// its id and ignores every payload.
class NotificationService : public ServiceBase
{
    Q_OBJECT
public:
    NotificationService(QObject* parent, serviceId_T serviceId);
};
