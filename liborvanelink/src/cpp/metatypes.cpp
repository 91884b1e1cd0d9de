#include "metatypes.h"

#include "app.h"
#include "glinktransportbase.h"
#include "glinktransportfallback.h"
#include "glinktransporttcp.h"
#include "linktypes.h"
#include "notificationstorageelement.h"
#include "notificationtypes.h"
#include "orvanelinkdefines.h"

#include <QAbstractSocket>
#include <QMetaType>

void registerOrvaneMetaTypes()
{
    qRegisterMetaType<Link>("Link");
    // The configuration service's setConfigurationParameters may be invoked by name.
    qRegisterMetaType<App*>("App*");
    // The notification service's signals and the history's.
    qRegisterMetaType<OrvaneLinkDefines::NotificationSeverity>("NotificationSeverity");
    qRegisterMetaType<OrvaneLinkDefines::NotificationSeverity>(
        "OrvaneLinkDefines::NotificationSeverity");
    qRegisterMetaType<NOTIFICATION_ID_T>("NOTIFICATION_ID_T");
    qRegisterMetaType<NOTIFICATION_MSG_T>("NOTIFICATION_MSG_T");
    qRegisterMetaType<NotificationStorageElement*>("NotificationStorageElement*");
    // The G-link transports' signals carry the transports themselves, and the
    // TCP transport's socket reports its errors across threads.
    qRegisterMetaType<GLinkTransportBase*>("GLinkTransportBase*");
    qRegisterMetaType<GLinkTransportTcp*>("GLinkTransportTcp*");
    qRegisterMetaType<GLinkTransportFallback*>("GLinkTransportFallback*");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}
