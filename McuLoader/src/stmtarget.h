#pragma once

#include "stmtargetdescriptor.h"

#include <QByteArray>
#include <QException>
#include <QSerialPort>
#include <QString>
#include <QtGlobal>

// Thrown by get() when a reply byte does not come in time and the caller asked
// not to end the program; only open() catches it, to synchronise again.
class StmTimeoutException : public QException
{
public:
    void raise() const override { throw *this; }
    StmTimeoutException* clone() const override { return new StmTimeoutException(*this); }
};

// The programmer's link to the STM32 factory USART boot loader: the serial
// port, the reset and boot-mode lines on sysfs GPIO, and the boot loader's
// commands byte by byte. Every failure ends the program through qFatal,
// except a missing reply while synchronising, which open() retries.
// Plain class; every call blocks. The programmer's only thread.
class StmTarget
{
public:
    static constexpr quint8 Ack = 0x79;
    static constexpr quint8 Nack = 0x1F;
    static constexpr quint8 SyncByte = 0x7F;

    static constexpr quint8 CmdGet = 0x00;
    static constexpr quint8 CmdGetVersionAndReadProtection = 0x01;
    static constexpr quint8 CmdGetId = 0x02;
    static constexpr quint8 CmdReadMemory = 0x11;
    static constexpr quint8 CmdGo = 0x21;
    static constexpr quint8 CmdWriteMemory = 0x31;
    static constexpr quint8 CmdErase = 0x43;
    static constexpr quint8 CmdExtendedErase = 0x44;
    static constexpr quint8 CmdWriteProtect = 0x63;
    static constexpr quint8 CmdWriteTempUnprotect = 0x71;
    static constexpr quint8 CmdWriteUnprotect = 0x73;
    static constexpr quint8 CmdReadoutProtect = 0x82;
    static constexpr quint8 CmdReadoutTempUnprotect = 0x91;
    static constexpr quint8 CmdReadoutUnprotect = 0x92;

    // Time-outs in milliseconds: every reply byte and acknowledgement, and
    // the acknowledgements that follow an erase, an unprotect or a write block.
    static constexpr int ReplyTimeoutMs = 1000;
    static constexpr int LongTimeoutMs = 30000;
    static constexpr int SyncAttempts = 3;
    static constexpr int SyncRetryPauseMs = 1000;
    static constexpr int ResetStepMs = 5;
    static constexpr int MaxBlockSize = 256;

    StmTarget();
    StmTarget(const StmTarget&) = delete;
    StmTarget& operator=(const StmTarget&) = delete;

    // Opens the port (115200 baud, 8 data bits, 1 stop bit) and, when both
    // pins are given, resets the target into its boot loader. Pins: sysfs
    // GPIO numbers, 0 = not connected.
    void openPort(const QString& port, quint32 reset, quint32 boot);
    // Resets the target into its application (both pins set) and closes.
    void closePort();
    // Closes the port without touching the target's lines; used on the way
    // out of a fatal end, so the port's lock is not left behind.
    void releasePort();
    // Synchronises with the boot loader (0x7F), with retries and resets.
    void open();

    quint8 getBootloaderVersion();
    quint16 getProductId();
    void removeReadProtection();
    void removeWriteProtection();
    void eraseDevice();
    void write(quint32 address, const QByteArray& data);
    void read(quint32 address, QByteArray& data, qint32 size);
    void verify(quint32 address, const QByteArray& data);
    bool isReadEnabled(quint32 address);
    void execute(quint32 address);

    // Low level.
    void put(quint8 byte);
    void put(const QByteArray& bytes);
    quint8 get(int timeout, bool fatalIfTimeout);
    void get(QByteArray& data, int size, int timeout);
    void getAck(int timeout);
    void sendRequest(quint8 request);
    void sendAddress(quint32 address);
    void setPinModeOutput(int pin);
    void setPinState(int pin, bool high);
    void resetDevice(bool bootloader);

private:
    static constexpr int ReadBufferSize = 300;
    static constexpr int MaxReadChunk = 500;
    static constexpr int WriteTimeoutMs = 1000;
    static constexpr int BaudRate = 115200;

    bool pinsConfigured() const { return resetPin != 0 && bootPin != 0; }
    void requireOpen();
    // Waits until at least one received byte is pending; false on time-out.
    bool waitForData(int timeout);
    // One READ MEMORY exchange of n bytes (1..256) at address.
    QByteArray readBlock(quint32 address, int n);
    static bool writeSysfs(const QString& path, const QByteArray& text, bool* opened);

    StmTargetDescriptor target;
    QSerialPort comPort;
    quint8 bootloaderVersion = 0;
    quint32 resetPin = 0;
    quint32 bootPin = 0;
};
