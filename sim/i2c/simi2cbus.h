#pragma once

#include "simi2cchip.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>

#include <map>
#include <memory>

class SimBacklightChip;
class SimFuelGauge;
class SimLightSensor;

// One transfer as the simulated bus saw it.
struct SimI2cTransfer
{
    enum Kind { Select, Write, Read };
    Kind kind = Write;
    quint8 address = 0;
    QByteArray bytes; // written bytes, or the bytes a read returned
    bool acknowledged = true; // false: no chip answered (NACK)

    // "select 0x0b", "write 0x2d 00 85 db", "read 0x0b 10 27",
    // "write 0x0b 0d nack", "read 0x44 nack".
    QString text() const;
};

// A simulated I2C bus with its chips, a log of every transfer, and two
// scripted faults: an absent chip (its transfers are not acknowledged) and a
// stuck transfer (a transfer to the chip holds the whole bus until released).
// Thread-safe: the bus server calls the transfers from its own thread while a
// test or the demo drives the chips and reads the log.
class SimI2cBus
{
public:
    SimI2cBus();
    ~SimI2cBus();
    SimI2cBus(const SimI2cBus&) = delete;
    SimI2cBus& operator=(const SimI2cBus&) = delete;

    // Puts the remote unit's three chips on the bus: the fuel gauge (0x0B),
    // the backlight chip (0x2D) and the ambient-light sensor (0x44).
    void addUnitChips();
    void addChip(std::unique_ptr<SimI2cChip> chip);
    SimI2cChip* chip(quint8 address) const;
    SimFuelGauge* fuelGauge() const;
    SimBacklightChip* backlight() const;
    SimLightSensor* lightSensor() const;

    // Faults.
    void setAbsent(quint8 address, bool absent);
    void setStuck(quint8 address, bool stuck);
    // Waits until a transfer is being held by a stuck chip.
    bool waitUntilHeld(int timeoutMs);
    // Releases every held transfer for good (the server's shut-down).
    void shutDown();

    // The transfers, as the bus carries them out. Each returns the system
    // call's result: a count (or 0 for a select) or a negative errno.
    int select(quint8 address);
    int write(quint8 address, const QByteArray& bytes);
    int read(quint8 address, int count, QByteArray* bytes);

    // The log.
    QVector<SimI2cTransfer> log() const;
    // The log as text lines; without the slave selects unless asked.
    QStringList logLines(bool withSelects = false) const;
    int logSize() const;
    void clearLog();
    // Waits until the log holds at least `count` entries.
    bool waitForLogSize(int count, int timeoutMs) const;

private:
    SimI2cChip* answeringChip(quint8 address) const;
    // With the mutex held: waits while transfers to `address` are stuck.
    void holdWhileStuck(quint8 address);
    void record(const SimI2cTransfer& transfer);

    mutable QMutex mutex;
    mutable QWaitCondition changed;
    std::map<quint8, std::unique_ptr<SimI2cChip>> chips;
    QSet<quint8> absent;
    QSet<quint8> stuck;
    bool holding = false; // a stuck transfer holds the bus
    bool shuttingDown = false;
    QVector<SimI2cTransfer> transfers;
};
