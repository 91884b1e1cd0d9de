#include "servicebase.h"

#include <QDebug>

ServiceBase::ServiceBase(QObject* parent, qint8 serviceId)
    : QObject(parent)
    , serviceId(quint8(serviceId))
{
}

void ServiceBase::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    Q_UNUSED(data)
    Q_UNUSED(fromLink)
    Q_UNUSED(messageClass)
}

bool ServiceBase::isInternalTransportAck(Link fromLink, quint8 messageClass)
{
    if (fromLink != Internal) {
        qDebug() << "Unexpected fromLink: not Internal!";
        return false;
    }
    if (messageClass != MSG_CLASS_TRANSP_ACK) {
        qDebug() << "Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!";
        return false;
    }
    return true;
}
