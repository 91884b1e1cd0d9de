#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The vocabulary of the internal link, shared by the transport layer, the
// service layer and the services.

// The link a payload belongs to.
enum Link {
    Internal = 0, // the internal link to the unit's microcontroller
    Graphical = 1 // the G-link to the base unit
};
Q_DECLARE_METATYPE(Link)

// Message class: bits 7-6 of a message's control byte.
enum messageClass_T {
    MSG_CLASS_RESERVED = 0, // not used; a received one is dropped
    MSG_CLASS_TRANSP_ACK = 1, // the receiving transport acknowledges it at once
    MSG_CLASS_SERVICE_ACK = 2, // the receiving service answers it with a class-3 message
    MSG_CLASS_ACK = 3 // an acknowledgement or answer; never acknowledged itself
};

// Service id: byte 1 of every message.
enum serviceId_T {
    SERV_ID_SYSTEM_EVENT = 0,
    SERV_ID_PROCESS_DATA = 1,
    SERV_ID_CONFIGURATION = 2,
    SERV_ID_NOTIFICATION = 3,
    SERV_ID_CFALLBACK = 4,
    SERV_ID_GFALLBACK = 5,
    SERV_ID_POWER = 6 // no service; this id and every higher one is dropped
};

// Names for log lines; "Undefined ..." for values outside the enumeration.
QString linkToString(int link);
QString messageClassToString(int messageClass);
QString serviceIdToString(int serviceId);
