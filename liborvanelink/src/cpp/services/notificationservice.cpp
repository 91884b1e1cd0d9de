#include "notificationservice.h"

NotificationService::NotificationService(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}
