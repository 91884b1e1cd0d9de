#pragma once

#include "servicebase.h"

// Service 4: the C-link's service traffic tunnelled through the G-link.
// Lives in the service thread. Stand-in until the service is built: it takes
// its id and ignores every payload.
class CFallbackServiceC : public ServiceBase
{
    Q_OBJECT
public:
    CFallbackServiceC(QObject* parent, serviceId_T serviceId);
};
