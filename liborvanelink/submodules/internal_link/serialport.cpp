#include "serialport.h"

#include "serialportreadthreadworker.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr speed_t LineSpeed = B230400;
constexpr const char* DeviceDirectory = "/dev/";
} // namespace

SerialPort::SerialPort(QObject* parent)
    : QObject(parent)
    , baudRate(int(LineSpeed))
{
    readWorker = new SerialPortReadThreadWorker();
    readThread = new QThread();
    readThread->setObjectName(QStringLiteral("SerialRead"));
    QObject::connect(readThread, &QThread::finished, readWorker, &QObject::deleteLater);
    QObject::connect(this, SIGNAL(startReading(int)), readWorker, SLOT(readLoop(int)));
    QObject::connect(readWorker, SIGNAL(readyRead(QByteArray)), this,
                     SIGNAL(readyRead(QByteArray)));
    readThread->start(QThread::InheritPriority);
    readWorker->moveToThread(readThread);
}

// The read loop ends on request; the thread then ends too and deletes the
// worker. The thread object itself is left: one that has not ended in time
// must not be deleted.
SerialPort::~SerialPort()
{
    if (readWorker)
        readWorker->stop();
    readThread->quit();
    readThread->wait(ThreadQuitWaitMs);
}

bool SerialPort::setPort(const char* name)
{
    unixPort
        = HostSeam::devicePath(QString::fromLatin1(DeviceDirectory) + QString::fromLatin1(name))
              .toLocal8Bit();
    portName = unixPort.constData();
    return true;
}

void SerialPort::start()
{
    qDebug() << "Serial_port_c: Start connection";
    if (!connect())
        return;
    if (!configure())
        return;
    qDebug() << "Serial_port_c: Start reading data";
    readWorker->handOver();
    emit startReading(fileHandle);
}

bool SerialPort::connect()
{
    fileHandle = ::open(portName, O_RDWR | O_NOCTTY);
    if (fileHandle < 0) {
        qWarning() << "Serial_port_c: Failed connection to:" << unixPort;
        return false;
    }
    qDebug() << "Serial_port_c: Successfully connected to:" << unixPort;
    return true;
}

bool SerialPort::configure()
{
    termios options;
    if (::tcgetattr(fileHandle, &options) != 0) {
        qWarning() << "Serial_port_c: Failed on tcgetattr";
        return false;
    }
    // Raw bytes both ways: no translation of carriage return or newline, no
    // flow control, no output processing.
    options.c_iflag = 0;
    options.c_oflag = 0;
    // 8 data bits, 1 stop bit, no parity, receiver on, modem lines ignored.
    options.c_cflag = CS8 | CREAD | CLOCAL;
    // Canonical input, no echo, no signal characters, no extended processing.
    options.c_lflag = ICANON;
    // Every control character disabled (0), so 0x0A is the only line end.
    std::memset(options.c_cc, 0, sizeof options.c_cc);

    if (::cfsetispeed(&options, LineSpeed) != 0)
        qWarning() << "Serial_port_c: Failed to set baud rate on line-in";
    if (::cfsetospeed(&options, LineSpeed) != 0)
        qWarning() << "Serial_port_c: Failed to set baud rate on line-out";

    ::tcflush(fileHandle, TCIFLUSH);
    if (::tcsetattr(fileHandle, TCSANOW, &options) != 0) {
        qWarning() << "Serial_port_c: Failed on tcsetattr";
        return false;
    }
    qDebug() << "Serial_port_c: Config success";
    return true;
}

void SerialPort::sendData(const char* data, quint32 length)
{
    const ssize_t written = ::write(fileHandle, data, length);
    Q_UNUSED(written)
}

bool SerialPort::setBaudRate(int value)
{
    baudRate = value;
    return true;
}

bool SerialPort::setStartBit(int value)
{
    startBit = value;
    return true;
}

bool SerialPort::setDataBits(int value)
{
    dataBits = value;
    return true;
}

bool SerialPort::setStopBit(int value)
{
    stopBit = value;
    return true;
}

bool SerialPort::setEndOfLineByte(int value)
{
    endOfLineByte = value;
    return true;
}
