#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// The memory of a simulated STM32 as its boot loader sees it: flash (erased
// bytes are 0xFF, a byte must be erased before it is written), RAM, system
// memory, OTP, the option bytes with their read and write protection, and the
// STM32F76x's supply-voltage setting. Two devices: STM32L47x/48x (1 MiB flash
// in 2 KiB pages, id 0x415) and STM32F76x/77x (2 MiB in 12 sectors, id 0x451).
// Pure data and rules, no I/O. One thread (the simulator's).
class ChipModel
{
public:
    enum class Kind { L47, F76 };
    enum class Protection {
        None,
        Read, // read-protection level 1
        Write, // the first pages / sector 0 write-protected
        ReadWrite, // both
        Pcrop, // STM32L47x: a proprietary-code area (counts as read protection)
        PcropStuck, // as Pcrop, and the area stays after readout unprotect
        ReadStuck, // level 1 that readout unprotect does not clear
        WriteStuck, // write protection that write unprotect does not clear
        Level2 // level 2: the boot loader is disabled for good
    };
    enum class WriteResult {
        Written,
        OptionsWritten,
        BadAddress,
        NotErased,
        WriteProtected,
        Unaligned // flash: start or length not a multiple of the write unit
    };

    static constexpr quint32 FlashBase = 0x08000000;
    static constexpr quint8 ErasedByte = 0xFF;

    explicit ChipModel(Kind kind = Kind::F76, Protection protection = Protection::None);

    static bool parseKind(const QString& text, Kind* kind);
    static bool parseProtection(const QString& text, Protection* protection);
    static QStringList protectionNames();

    Kind kind() const { return chipKind; }
    quint16 productId() const;
    int flashSize() const { return flashBytes.size(); }
    QByteArray flash() const { return flashBytes; }
    // Puts bytes into flash as a factory would, past every rule (test set-up).
    void loadFlash(quint32 address, const QByteArray& bytes);

    // STM32L47x: bank 1's 40 bytes at 0x1FFF7800, then bank 2's 40 bytes at
    // 0x1FFFF800. STM32F76x: the 32 bytes at 0x1FFF0000.
    QByteArray optionBytes() const;
    int readProtectionLevel() const; // 0, 1 or 2
    bool writeProtectionActive() const;
    bool pcropActive() const;
    int voltageRange() const { return voltage; } // -1 until set

    bool isReadable(quint32 address, int length) const;
    QByteArray read(quint32 address, int length) const;
    // Whether WRITE MEMORY accepts this start address at all.
    bool isWritableAddress(quint32 address) const;
    WriteResult write(quint32 address, const QByteArray& bytes);
    // Whether GO accepts this address (flash or RAM).
    bool isExecutable(quint32 address) const;

    // Bytes the flash programs at a time: WRITE MEMORY into flash takes a
    // start and a length that are multiples of it (4 STM32F76x, 8 STM32L47x).
    int writeUnit() const;
    // How long the real chip is busy, nanoseconds (typical datasheet figures,
    // see DeviceTimings in chipmodel.cpp): erasing, programming `length`
    // bytes at `address` (0 outside flash), starting its boot loader.
    qint64 massEraseNs() const;
    qint64 eraseNs(const QVector<int>& numbers) const;
    qint64 bankEraseNs() const;
    qint64 programNs(quint32 address, int length) const;
    qint64 startupNs() const;

    int pageCount() const { return pages.size(); }
    bool massErase();
    bool eraseBank(int bank); // 1 or 2; the STM32F76x here runs single-bank
    bool erasePages(const QVector<int>& numbers);
    void readoutUnprotect();
    void readoutProtect();
    void writeUnprotect();
    void writeProtect(const QVector<int>& numbers);

private:
    struct Page
    {
        quint32 offset;
        quint32 size;
    };
    struct Region
    {
        quint32 start;
        QByteArray ChipModel::*bytes;
        bool writable;
    };

    // The memory map of this kind of chip; regions are found by address.
    const QVector<Region>& regions() const;
    const Region* regionOf(quint32 address, int length) const;
    int pageOf(quint32 flashOffset) const;
    bool pageProtected(int page) const;
    void erasePage(int page);
    void setL47Area(QByteArray& bank, int offset, quint8 start, quint8 end);

    Kind chipKind;
    bool stuckRead = false;
    bool stuckWrite = false;
    bool stuckPcrop = false;
    int voltage = -1;
    QByteArray flashBytes;
    QByteArray ram;
    QByteArray systemMemory;
    QByteArray otp;
    QByteArray options; // L47 bank 1 / F76 option bytes
    QByteArray optionsBank2; // L47 only
    QVector<Page> pages;
};
