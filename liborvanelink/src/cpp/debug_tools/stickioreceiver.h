#pragma once

#include "linktypes.h"

#include <QByteArray>
#include <QObject>

class QUdpSocket;

// A debug tool: takes UDP datagrams on port 50500 and hands each one on as a
// process-data payload from the microcontroller, so stick and switch input can
// be fed in from another machine. Connect hasNew to
// ServiceLayer::readDataFromTransport (the same arguments, queued into the
// service thread). No program creates it: it listens only while one exists,
// and says so in a warning. Lives in the thread that creates it.
class stickIoReceiver : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = 50500;

    explicit stickIoReceiver(QObject* parent = nullptr);

signals:
    // One datagram as a received payload: (bytes, Internal, 1, 0), service 1
    // being process data and class 0 what the service layer expects of it.
    void hasNew(QByteArray data, Link link, quint8 serviceId, quint8 messageClass);

public slots:
    void readPendingDatagrams();

private:
    QUdpSocket* lSocket;
    int port = DefaultPort;
};
