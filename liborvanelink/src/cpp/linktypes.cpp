#include "linktypes.h"

QString linkToString(int link)
{
    switch (link) {
    case Internal:
        return QStringLiteral("Internal");
    case Graphical:
        return QStringLiteral("Graphical");
    }
    return QStringLiteral("Undefined Link %1").arg(link);
}

QString messageClassToString(int messageClass)
{
    switch (messageClass) {
    case MSG_CLASS_RESERVED:
        return QStringLiteral("MSG_CLASS_RESERVED");
    case MSG_CLASS_TRANSP_ACK:
        return QStringLiteral("MSG_CLASS_TRANSP_ACK");
    case MSG_CLASS_SERVICE_ACK:
        return QStringLiteral("MSG_CLASS_SERVICE_ACK");
    case MSG_CLASS_ACK:
        return QStringLiteral("MSG_CLASS_ACK");
    }
    return QStringLiteral("Undefined messageClass %1").arg(messageClass);
}

QString serviceIdToString(int serviceId)
{
    switch (serviceId) {
    case SERV_ID_SYSTEM_EVENT:
        return QStringLiteral("SERV_ID_SYSTEM_EVENT");
    case SERV_ID_PROCESS_DATA:
        return QStringLiteral("SERV_ID_PROCESS_DATA");
    case SERV_ID_CONFIGURATION:
        return QStringLiteral("SERV_ID_CONFIGURATION");
    case SERV_ID_NOTIFICATION:
        return QStringLiteral("SERV_ID_NOTIFICATION");
    case SERV_ID_CFALLBACK:
        return QStringLiteral("SERV_ID_CFALLBACK");
    case SERV_ID_GFALLBACK:
        return QStringLiteral("SERV_ID_GFALLBACK");
    case SERV_ID_POWER:
        return QStringLiteral("SERV_ID_POWER");
    }
    return QStringLiteral("Undefined serviceId %1").arg(serviceId);
}
