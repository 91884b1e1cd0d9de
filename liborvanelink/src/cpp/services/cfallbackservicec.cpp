#include "cfallbackservicec.h"

#include <QDebug>

CFallbackServiceC::CFallbackServiceC(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
}

void CFallbackServiceC::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    if (fromLink != Internal) {
        qDebug() << "Unexpected fromLink: not Internal!";
        return;
    }
    if (messageClass != MessageClass) {
        qDebug() << "Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!";
        return;
    }
    emit cFallbackTx(data);
}

void CFallbackServiceC::CFallbackRx(QByteArray data)
{
    emit readyReadFromService(data, Internal, serviceId, MessageClass);
}
