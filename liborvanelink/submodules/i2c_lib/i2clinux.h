#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

// The I2C bus client: a queue of read and write requests that any thread may
// fill, and the worker loop that carries them out one at a time, in order of
// arrival, on the bus device. Created without a parent and moved to the I2C
// worker thread by i2cHandler; handler() runs there and never returns.
class i2cLinux : public QObject
{
    Q_OBJECT
public:
    // One queued request.
    struct I2C_MESSAGE_T
    {
        bool read = false;
        quint8 address = 0; // 7-bit slave address
        QByteArray data; // bytes written after the register byte; empty for a read
        quint8 reg = 0; // register (command) byte, sent first in every transfer
        quint8 bytesToRead = 0;
    };

    static constexpr int MaxTransferBytes = 128;
    static constexpr int MaxDeviceNameLength = 39;

    // `deviceName` is the bus's system path ("/dev/i2c-2"). A bus that cannot
    // be opened is logged; every later transfer then fails and is dropped.
    i2cLinux(QObject* parent, QString deviceName);
    ~i2cLinux() override;

    // Enqueue a request; callable from any thread, returns at once. The
    // bounds (address below 0x80, at most 128 bytes) guard the program's own
    // fixed requests: breaking them ends the process.
    void i2cRead(quint8 address, quint8 reg, quint8 bytesToRead);
    void i2cWrite(quint8 address, quint8 reg, QByteArray data);

public slots:
    // The worker loop: waits for a request, carries it out, forever.
    void handler();

signals:
    // One completed read, emitted in the I2C worker thread.
    void I2CreadyRead(quint8 address, quint8 registerRead, QByteArray data);

private:
    void enqueue(const I2C_MESSAGE_T& message);
    void transfer(const I2C_MESSAGE_T& message);

    // The library's own lock, so that ThreadSanitizer sees the hand-over.
    std::mutex queueMutex; // guards msgQ
    std::condition_variable queued; // signalled for every request queued
    std::deque<I2C_MESSAGE_T> msgQ;
    int fd = -1;
    std::array<quint8, MaxTransferBytes + 1> sendBuffer {}; // register byte, then data
    std::array<quint8, MaxTransferBytes> recvBuffer {};
};
