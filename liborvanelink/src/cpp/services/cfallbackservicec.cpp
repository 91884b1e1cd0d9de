#include "cfallbackservicec.h"

CFallbackServiceC::CFallbackServiceC(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}

void CFallbackServiceC::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    if (!isInternalTransportAck(fromLink, messageClass))
        return;
    emit cFallbackTx(data);
}

void CFallbackServiceC::CFallbackRx(QByteArray data)
{
    emit readyReadFromService(data, Internal, serviceId, MessageClass);
}
