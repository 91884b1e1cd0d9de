#include "servicebase.h"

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
