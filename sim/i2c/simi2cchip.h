#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// A simulated I2C slave with 16-bit registers, seen from the chip's side: a
// write transfer's first byte is the register pointer and any further bytes
// fill that register; a read transfer returns the register at the pointer.
// The chip's byte order for register words is its own (an SBS fuel gauge
// sends the least significant byte first, the light chips the most
// significant first). Thread-safe: the bus server and a test or the demo may
// use a chip at the same time.
class SimI2cChip
{
public:
    enum class ByteOrder { LeastSignificantFirst, MostSignificantFirst };

    SimI2cChip(quint8 address, QString name, ByteOrder order);
    virtual ~SimI2cChip() = default;
    SimI2cChip(const SimI2cChip&) = delete;
    SimI2cChip& operator=(const SimI2cChip&) = delete;

    quint8 address() const { return chipAddress; }
    QString name() const { return chipName; }

    // One write transfer addressed to this chip (the bytes after the address
    // byte). Returns how many bytes the chip acknowledged.
    int write(const QByteArray& bytes);
    // One read transfer of `count` bytes, from the register at the pointer.
    // Bytes beyond the register read as 0xFF (the bus idles high).
    QByteArray read(int count);

    // The register's current value as the chip holds it.
    quint16 registerValue(quint8 reg) const;
    void setRegisterValue(quint8 reg, quint16 value);
    // Number of write transfers that filled `reg`.
    int writeCount(quint8 reg) const;

private:
    mutable QMutex mutex;
    QMap<quint8, quint16> registers;
    const quint8 chipAddress;
    const QString chipName;
    const ByteOrder order;
    quint8 pointer = 0;
    QMap<quint8, int> writes;
};
