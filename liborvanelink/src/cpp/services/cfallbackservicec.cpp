#include "cfallbackservicec.h"

CFallbackServiceC::CFallbackServiceC(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}
