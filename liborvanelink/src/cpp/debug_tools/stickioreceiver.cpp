#include "stickioreceiver.h"

#include "metatypes.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QUdpSocket>

namespace {
constexpr quint8 ProcessDataServiceId = SERV_ID_PROCESS_DATA;
constexpr quint8 ReceivedMessageClass = 0;
} // namespace

stickIoReceiver::stickIoReceiver(QObject* parent)
    : QObject(parent)
    , lSocket(new QUdpSocket(this))
{
    registerOrvaneMetaTypes();
    // Whatever arrives here moves the machine like the operator's sticks: the
    // host seam decides how far the listener reaches, and it is never on
    // unnoticed.
    const QHostAddress address = HostSeam::debugListenAddress();
    qWarning().noquote() << "stickIoReceiver: stick and switch input is taken from UDP"
                         << QStringLiteral("%1:%2").arg(address.toString()).arg(port);
    if (!lSocket->bind(address, quint16(port), QAbstractSocket::DefaultForPlatform))
        qWarning().noquote() << "stickIoReceiver: cannot listen on"
                             << QStringLiteral("%1:%2").arg(address.toString()).arg(port) << "-"
                             << lSocket->errorString();
    connect(lSocket, SIGNAL(readyRead()), this, SLOT(readPendingDatagrams()));
}

void stickIoReceiver::readPendingDatagrams()
{
    // Every datagram waiting is read now, each whole into a buffer of its own
    // size. Only a datagram actually read is passed on: an empty payload would
    // set every input tag to 0.
    while (lSocket->hasPendingDatagrams()) {
        const qint64 size = lSocket->pendingDatagramSize();
        if (size < 0)
            return;
        QByteArray datagram(int(size), Qt::Uninitialized);
        const qint64 read = lSocket->readDatagram(datagram.data(), size);
        if (read < 0)
            return;
        datagram.truncate(int(read));
        emit hasNew(datagram, Internal, ProcessDataServiceId, ReceivedMessageClass);
    }
}
