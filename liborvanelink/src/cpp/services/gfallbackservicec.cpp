#include "gfallbackservicec.h"

GfallbackServiceC::GfallbackServiceC(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}
