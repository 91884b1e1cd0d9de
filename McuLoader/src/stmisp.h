#pragma once

#include "stmdevicetype.h"
#include "stmtarget.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The programming of one STM32 microcontroller over its boot loader: connect
// and identify, find and remove read and write protection, erase, write and
// verify the image, optionally set read protection, let the target start.
// Every failure ends the program through qFatal. Plain class; every call
// blocks. The programmer's only thread.
class StmIsp
{
public:
    // Why an image cannot go into the selected device's flash; empty when it
    // fits. Checked before the target is touched, so a wrong file never
    // erases anything.
    static QString imageFitError(StmDeviceType type, quint32 address, qint64 size);

    // Bytes as WRITE MEMORY takes them: the start moved down and the end up
    // to multiples of `unit` (a power of two), the added bytes 0xFF.
    struct Block
    {
        quint32 address;
        QByteArray data;
    };
    static constexpr quint8 ErasedFill = 0xFF;
    static Block alignToWriteUnit(quint32 address, const QByteArray& data, int unit);
    // The device's write unit in bytes; 0 for an unknown device.
    static int writeUnit(StmDeviceType type);

    void connect(const QString& port, StmDeviceType type, quint32 reset, quint32 boot);
    void erase();
    void programFlash(quint32 address, const QByteArray& data);
    void programOptionBytes(const QByteArray& options);
    void disconnect();
    // Closes the port without touching the target; see StmTarget::releasePort.
    void releasePort() { target.releasePort(); }

private:
    void openDevice();
    void readOptionBytes();
    void writeOptionBytes(bool readProtect);
    void programStm32TargetVoltage3V3();

    StmTarget target;
    StmDeviceType targetDevice = STM_UNKNOWN;
    QByteArray optionBytes; // as last read: 72 bytes (STM32L47x), 32 (STM32F76x)
    bool erased = false;
    bool readProtected = false;
    bool writeProtected = false;
};
