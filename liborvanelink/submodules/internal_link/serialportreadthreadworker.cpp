#include "serialportreadthreadworker.h"

#include <QDebug>
#include <QThread>

#include <cerrno>
#include <unistd.h>

SerialPortReadThreadWorker::SerialPortReadThreadWorker(QObject* parent)
    : QObject(parent)
{
}

void SerialPortReadThreadWorker::readLoop(int serialPortHandle)
{
    this->serialPortHandle = serialPortHandle;
    // Descriptor 0 is a valid tty when standard input was closed before the
    // tty was opened; only a negative handle means "none".
    if (serialPortHandle < 0) {
        qWarning() << "Serial_port_read_thread_c: Error: No serial port handle";
        return;
    }

    char buffer[ReadChunkBytes];
    for (;;) {
        const ssize_t count = ::read(serialPortHandle, buffer, sizeof buffer);
        if (count > 0) {
            if (inTrouble) {
                qDebug() << "Serial_port_read_thread_c: reading again after" << troubledReads
                         << "failed or empty reads";
                inTrouble = false;
                troubledReads = 0;
            }
            emit readyRead(QByteArray(buffer, int(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        reportTrouble(count < 0 ? ReadTrouble::Error : ReadTrouble::NoData, errno);
        QThread::msleep(ReadRetryPauseMs);
    }
}

// Logs only the first read of a run of failed or empty reads (a tty that has
// gone away may alternate between the two); the run ends with the next read
// that returns data.
void SerialPortReadThreadWorker::reportTrouble(ReadTrouble trouble, int error)
{
    ++troubledReads;
    if (inTrouble)
        return;
    inTrouble = true;
    if (trouble == ReadTrouble::Error) {
        qWarning() << "Serial_port_read_thread_c: Error: No bytes";
        qDebug() << "Serial_port_read_thread_c: read failed:" << qt_error_string(error)
                 << "- retrying every" << ReadRetryPauseMs << "ms, further failures not logged";
    } else {
        qDebug() << "Serial_port_read_thread_c: Info: No data waiting";
    }
}
