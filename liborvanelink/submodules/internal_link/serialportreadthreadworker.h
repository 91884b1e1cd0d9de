#pragma once

#include <QByteArray>
#include <QObject>

// The blocking read loop of the internal link's tty. Lives in the serial read
// thread, which it never leaves: once started, readLoop does not return.
// Every chunk read (one frame, as the tty splits lines at 0x0A) crosses to
// the serial port's thread by the queued signal readyRead.
class SerialPortReadThreadWorker : public QObject
{
    Q_OBJECT
public:
    // The most bytes one read returns; a longer line arrives in pieces.
    static constexpr int ReadChunkBytes = 512;
    // Pause after a failed or empty read, so a tty that has gone away costs
    // no processor time.
    static constexpr unsigned long ReadRetryPauseMs = 100;

    explicit SerialPortReadThreadWorker(QObject* parent = nullptr);

signals:
    void readyRead(QByteArray data);

private slots:
    // Reads `serialPortHandle` until the process ends. A negative handle means
    // there is none: logged once, and the loop returns without reading.
    void readLoop(int serialPortHandle);

private:
    enum class ReadTrouble { Error, NoData };
    void reportTrouble(ReadTrouble trouble, int error);

    int serialPortHandle = -1;
    bool inTrouble = false;
    quint64 troubledReads = 0;
};
