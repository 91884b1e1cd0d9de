/*
 * Carries out selects, writes and reads against a map of chips by address and logs the outcome. A
 * write or read first passes holdWhileStuck, then answeringChip finds its target, and record
 * appends the result, acknowledged or not. One mutex guards chips, faults and log. One wait
 * condition announces changes to the stuck set, the hold, the log and the shut-down alike, so each
 * waiter tests its own condition again after waking.
 */
#include "simi2cbus.h"

#include "simbacklightchip.h"
#include "simfuelgauge.h"
#include "simlightsensor.h"

#include <QDeadlineTimer>

#include <cerrno>

namespace {
constexpr quint8 HighestSevenBitAddress = 0x7F;

QString hexAddress(quint8 address)
{
    return QStringLiteral("0x%1").arg(address, 2, 16, QLatin1Char('0'));
}
} // namespace

QString SimI2cTransfer::text() const
{
    QString line;
    switch (kind) {
    case Select:
        return QStringLiteral("select ") + hexAddress(address);
    case Write:
        line = QStringLiteral("write ");
        break;
    case Read:
        line = QStringLiteral("read ");
        break;
    }
    line += hexAddress(address);
    // A refused write shows no bytes here, though its log entry keeps them.
    if (!acknowledged)
        return line + QStringLiteral(" nack");
    if (!bytes.isEmpty())
        line += QLatin1Char(' ') + QString::fromLatin1(bytes.toHex(' '));
    return line;
}

SimI2cBus::SimI2cBus() = default;

SimI2cBus::~SimI2cBus()
{
    shutDown();
}

void SimI2cBus::addUnitChips()
{
    addChip(std::make_unique<SimFuelGauge>());
    addChip(std::make_unique<SimBacklightChip>());
    addChip(std::make_unique<SimLightSensor>());
}

// Takes ownership. A chip already at that address is destroyed, and pointers to it handed out
// earlier become invalid.
void SimI2cBus::addChip(std::unique_ptr<SimI2cChip> chip)
{
    QMutexLocker locker(&mutex);
    // Read before the move below, which leaves the parameter null.
    const quint8 address = chip->address();
    chips[address] = std::move(chip);
}

// The bus keeps ownership. Null where no chip sits; a chip marked absent is still returned, so its
// registers can be set while it does not answer.
SimI2cChip* SimI2cBus::chip(quint8 address) const
{
    QMutexLocker locker(&mutex);
    const auto found = chips.find(address);
    return found == chips.end() ? nullptr : found->second.get();
}

// Null when the address is empty or another type of chip sits there.
SimFuelGauge* SimI2cBus::fuelGauge() const
{
    return dynamic_cast<SimFuelGauge*>(chip(SimFuelGauge::Address));
}

SimBacklightChip* SimI2cBus::backlight() const
{
    return dynamic_cast<SimBacklightChip*>(chip(SimBacklightChip::Address));
}

SimLightSensor* SimI2cBus::lightSensor() const
{
    return dynamic_cast<SimLightSensor*>(chip(SimLightSensor::Address));
}

void SimI2cBus::setAbsent(quint8 address, bool isAbsent)
{
    QMutexLocker locker(&mutex);
    if (isAbsent)
        absent.insert(address);
    else
        absent.remove(address);
}

void SimI2cBus::setStuck(quint8 address, bool isStuck)
{
    QMutexLocker locker(&mutex);
    if (isStuck)
        stuck.insert(address);
    else
        stuck.remove(address);
    // A transfer sleeping in holdWhileStuck has to be woken to notice that its address was
    // released.
    changed.wakeAll();
}

bool SimI2cBus::waitUntilHeld(int timeoutMs)
{
    QMutexLocker locker(&mutex);
    QDeadlineTimer deadline(timeoutMs);
    while (!holding) {
        // After a timeout the flag counts once more, since a transfer may have been held just as
        // time ran out.
        if (!changed.wait(&mutex, deadline))
            return holding;
    }
    return true;
}

// The flag is never cleared: from here on stuck addresses hold nothing. A released transfer still
// goes on to its chip.
void SimI2cBus::shutDown()
{
    QMutexLocker locker(&mutex);
    shuttingDown = true;
    changed.wakeAll();
}

// The caller holds the mutex. chip() cannot be used instead, as it would lock the same
// non-recursive mutex again and block for ever.
SimI2cChip* SimI2cBus::answeringChip(quint8 address) const
{
    if (absent.contains(address))
        return nullptr;
    const auto found = chips.find(address);
    return found == chips.end() ? nullptr : found->second.get();
}

void SimI2cBus::holdWhileStuck(quint8 address)
{
    // One transfer at a time on the wire: a held transfer keeps the others waiting.
    while (holding && !shuttingDown)
        changed.wait(&mutex);
    // Tested only after the queue above, because the address may have been released or the bus
    // shut down meanwhile.
    if (!stuck.contains(address) || shuttingDown)
        return;
    holding = true;
    changed.wakeAll();
    // Waiting gives up the mutex, which lets setStuck or shutDown in to end the hold.
    while (stuck.contains(address) && !shuttingDown)
        changed.wait(&mutex);
    holding = false;
    // Lets the queued transfers through, one of which may hold the bus next.
    changed.wakeAll();
}

void SimI2cBus::record(const SimI2cTransfer& transfer)
{
    transfers.append(transfer);
    changed.wakeAll();
}

int SimI2cBus::select(quint8 address)
{
    QMutexLocker locker(&mutex);
    // Selecting only tells the adapter whom to address; nothing goes on the
    // wire, so it succeeds for any 7-bit address, chip or no chip.
    if (address > HighestSevenBitAddress)
        return -EINVAL;
    // A select refused above leaves no log entry.
    record({ SimI2cTransfer::Select, address, QByteArray(), true });
    return 0;
}

int SimI2cBus::write(quint8 address, const QByteArray& bytes)
{
    QMutexLocker locker(&mutex);
    holdWhileStuck(address);
    // Looked up after the hold, so a chip made absent during it gives a nack.
    SimI2cChip* target = answeringChip(address);
    if (!target) {
        record({ SimI2cTransfer::Write, address, bytes, false });
        return -ENXIO;
    }
    const int taken = target->write(bytes);
    record({ SimI2cTransfer::Write, address, bytes, true });
    return taken;
}

int SimI2cBus::read(quint8 address, int count, QByteArray* bytes)
{
    QMutexLocker locker(&mutex);
    holdWhileStuck(address);
    SimI2cChip* target = answeringChip(address);
    if (!target) {
        record({ SimI2cTransfer::Read, address, QByteArray(), false });
        return -ENXIO;
    }
    *bytes = target->read(count);
    record({ SimI2cTransfer::Read, address, *bytes, true });
    return bytes->size();
}

QVector<SimI2cTransfer> SimI2cBus::log() const
{
    QMutexLocker locker(&mutex);
    return transfers;
}

QStringList SimI2cBus::logLines(bool withSelects) const
{
    QStringList lines;
    // log() returns a copy taken under the mutex, so the text is built without keeping transfers
    // waiting.
    for (const SimI2cTransfer& transfer : log()) {
        if (withSelects || transfer.kind != SimI2cTransfer::Select)
            lines.append(transfer.text());
    }
    return lines;
}

int SimI2cBus::logSize() const
{
    QMutexLocker locker(&mutex);
    return transfers.size();
}

void SimI2cBus::clearLog()
{
    QMutexLocker locker(&mutex);
    transfers.clear();
}

// Counts what the log holds now, so clearLog sets the progress back to zero.
bool SimI2cBus::waitForLogSize(int count, int timeoutMs) const
{
    QMutexLocker locker(&mutex);
    QDeadlineTimer deadline(timeoutMs);
    while (transfers.size() < count) {
        if (!changed.wait(&mutex, deadline))
            return transfers.size() >= count;
    }
    return true;
}
