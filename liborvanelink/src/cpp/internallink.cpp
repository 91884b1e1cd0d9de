#include "internallink.h"

#include "serialport.h"

InternalLink::InternalLink(QObject* parent)
    : QObject(parent)
{
    start(portName);
}

InternalLink::~InternalLink()
{
    close();
}

void InternalLink::start(const char* portName)
{
    this->portName = portName;
    serialPort = new SerialPort(this);
    serialPort->setPort(portName);
    connect(serialPort, SIGNAL(readyRead(QByteArray)), this, SIGNAL(readyRead(QByteArray)));
    serialPort->start();
}

void InternalLink::close() { }

void InternalLink::sendData(QByteArray data)
{
    serialPort->sendData(data.constData(), quint32(data.size()));
}

void InternalLink::readData(char* data, int data_length)
{
    emit readyRead(QByteArray(data, data_length));
}
