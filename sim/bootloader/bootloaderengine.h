#pragma once

#include "bootloaderconfig.h"
#include "chipmodel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The STM32 USART boot loader's side of the protocol, byte by byte: waits for
// the synchronisation byte 0x7F (after that a 0x7F is a command byte like any
// other), takes each command byte with its complement, collects addresses,
// counts, data and checksums, acts on the ChipModel and says what to send
// back. Scripted faults come from BootloaderConfig::Faults. Keeps a command
// log. Pure: no I/O, no timers (a delayed reply is returned as such).
// One thread (the simulator's).
class BootloaderEngine
{
public:
    enum class State {
        HeldInReset,
        Application, // running the firmware: the boot loader hears nothing
        Disabled, // read-protection level 2: the boot loader never answers
        WaitSync,
        Command,
        Complement,
        Collect
    };

    struct Reply
    {
        QByteArray now; // to send at once
        QByteArray later; // to send after laterDelayMs
        int laterDelayMs = 0; // a scripted fault's delay
        qint64 busyNs = 0; // the flash's own time before `later` (timed only)
        bool systemReset = false; // the chip restarts once the reply is out
    };

    static constexpr quint8 Ack = 0x79;
    static constexpr quint8 Nack = 0x1F;
    static constexpr quint8 SyncByte = 0x7F;

    BootloaderEngine(ChipModel* chip, const BootloaderConfig& config);

    Reply feed(quint8 byte);
    // The chip leaves reset, into its boot loader or its application. `cause`
    // goes into the log ("PIN" for the reset line, "SYSTEM" for the chip's own).
    void restart(bool bootloader, const QString& cause);
    void holdInReset();

    State state() const { return currentState; }
    QVector<quint8> announcedCommands() const;
    QStringList log() const { return entries; }
    // Called with every new log line.
    std::function<void(const QString&)> onLog;

private:
    using Handler = Reply (BootloaderEngine::*)(const QByteArray&);

    static QString commandName(quint8 code);
    void record(const QString& line);
    // Collect bytes until `total` are in (counting `prefix`, bytes already
    // taken that the handler wants to see again), then call `handler`.
    void expect(int total, Handler handler, const QByteArray& prefix = QByteArray());
    Reply nack(const QString& reason);
    Reply dispatch(quint8 code);
    bool addressValid(const QByteArray& bytes, quint32* address) const;

    Reply onReadAddress(const QByteArray& bytes);
    Reply onReadCount(const QByteArray& bytes);
    Reply onWriteAddress(const QByteArray& bytes);
    Reply onWriteCount(const QByteArray& bytes);
    Reply onWriteData(const QByteArray& bytes);
    Reply onGoAddress(const QByteArray& bytes);
    Reply onEraseCount(const QByteArray& bytes);
    Reply onEraseGlobal(const QByteArray& bytes);
    Reply onErasePages(const QByteArray& bytes);
    Reply onExtendedEraseCount(const QByteArray& bytes);
    Reply onExtendedEraseSpecial(const QByteArray& bytes);
    Reply onExtendedErasePages(const QByteArray& bytes);
    Reply onWriteProtectCount(const QByteArray& bytes);
    Reply onWriteProtectSectors(const QByteArray& bytes);
    Reply erased(bool ok, const QString& what, qint64 busyNs);
    // " in <n> us" when timed, for the log.
    QString took(qint64 busyNs) const;

    ChipModel* chip;
    BootloaderConfig config;
    State currentState = State::WaitSync;
    QStringList entries;

    quint8 command = 0;
    QByteArray collected;
    int expectedCount = 0;
    Handler handler = nullptr;

    quint32 address = 0;
    int count = 0;
    int writeBlocks = 0;
    int silentSyncsLeft = 0;
};
