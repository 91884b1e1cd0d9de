/*
 * Carries out I2C register reads and writes one at a time, in the order they were queued. i2cRead
 * and i2cWrite check the request in the caller's thread, then enqueue adds it to msgQ under
 * queueMutex and wakes handler, which passes it to transfer. A completed read comes back through
 * the I2CreadyRead signal; a write reports nothing to its requester.
 */
#include "i2clinux.h"

#include "system/i2crawbus.h"

#include <QDebug>

#include <cstring>

i2cLinux::i2cLinux(QObject* parent, QString deviceName)
    : QObject(parent)
{
    if (deviceName.size() > MaxDeviceNameLength)
        qFatal("To long device name in i2c constructor.");

    fd = I2cRawBus::open(deviceName);
    if (fd < 0)
        qDebug() << "Failed to open: " << deviceName;
}

i2cLinux::~i2cLinux()
{
    if (fd >= 0 && I2cRawBus::close(fd) != 0)
        qDebug() << "Failed to close i2c filedescriptor.";
}

void i2cLinux::i2cRead(quint8 address, quint8 reg, quint8 bytesToRead)
{
    // Only 7-bit addresses pass: 0x50 is accepted, while its shifted form 0xA0 has bit 7 set and
    // ends the process.
    if (address & 0x80)
        qFatal("Illegal i2c address");
    if (bytesToRead > MaxTransferBytes)
        qFatal("I2C to many bytes to read");

    I2C_MESSAGE_T message;
    message.read = true;
    message.address = address;
    message.reg = reg;
    message.bytesToRead = bytesToRead;
    enqueue(message);
}

void i2cLinux::i2cWrite(quint8 address, quint8 reg, QByteArray data)
{
    if (address & 0x80)
        qFatal("Illegal i2c address");
    if (data.size() > MaxTransferBytes)
        qFatal("I2C to many bytes to write");

    I2C_MESSAGE_T message;
    message.read = false;
    message.address = address;
    message.reg = reg;
    message.data = data;
    enqueue(message);
}

void i2cLinux::enqueue(const I2C_MESSAGE_T& message)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        msgQ.push_back(message);
    }
    queued.notify_one();
}

void i2cLinux::handler()
{
    // With no way out of this loop, the thread's event loop gets no turn, so requests must arrive
    // through msgQ, not as queued slot calls.
    for (;;) {
        I2C_MESSAGE_T message;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            // The condition is tested before sleeping, so requests queued before the loop started
            // are still found, and a spurious wake-up just waits again.
            queued.wait(lock, [this] { return !msgQ.empty(); });
            message = std::move(msgQ.front());
            msgQ.pop_front();
        }
        // The transfer runs without the lock, so requesters can enqueue meanwhile.
        transfer(message);
    }
}

void i2cLinux::transfer(const I2C_MESSAGE_T& message)
{
    // Selected before every transfer, even when the address did not change.
    if (I2cRawBus::selectSlave(fd, message.address) < 0)
        qDebug() << "Failed to set i2c address";

    sendBuffer[0] = message.reg;

    if (!message.read) {
        const size_t dataSize = static_cast<size_t>(message.data.size());
        if (dataSize > 0)
            std::memcpy(sendBuffer.data() + 1, message.data.constData(), dataSize);
        // Register and data go out in one write: 3 data bytes make 4, and empty data sends the
        // register byte alone.
        const ssize_t written = I2cRawBus::write(fd, sendBuffer.data(), dataSize + 1);
        if (written != static_cast<ssize_t>(dataSize + 1))
            qDebug() << "Wrong number of bytes written while sending in i2c";
        return;
    }

    // A read is the register byte written alone, then a separate read
    // transfer. A failure at either step drops the request without a result.
    if (I2cRawBus::write(fd, sendBuffer.data(), 1) != 1)
        return;
    const ssize_t got = I2cRawBus::read(fd, recvBuffer.data(), message.bytesToRead);
    if (got != static_cast<ssize_t>(message.bytesToRead))
        return;
    // The QByteArray copies the bytes, so the next transfer can reuse recvBuffer while a receiver
    // still holds this result.
    emit I2CreadyRead(
        message.address, message.reg,
        QByteArray(reinterpret_cast<const char*>(recvBuffer.data()), message.bytesToRead));
}
