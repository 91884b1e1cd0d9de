#pragma once

#include "servicebase.h"

// Service 5: the G-link tunnelled through the microcontroller.
// Lives in the service thread. Stand-in until the service is built: it takes
// its id and ignores every payload.
class GfallbackServiceC : public ServiceBase
{
    Q_OBJECT
public:
    GfallbackServiceC(QObject* parent, serviceId_T serviceId);
};
