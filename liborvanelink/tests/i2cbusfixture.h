#pragma once

#include "i2chandler.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "system/hostseam.h"

#include <QStringList>
#include <QtTest>

#include <memory>

// The simulated I2C bus served at "/dev/i2c-2" under the test's device root,
// with one bus worker for the whole test program (its thread never ends, so
// it is made once). flush() waits for the queue to empty; drain() also
// starts a clean log, so each test sees only its own transfers.
class I2cBusFixture
{
public:
    static constexpr int WaitMs = 5000;

    bool start()
    {
        bus = std::make_unique<SimI2cBus>();
        bus->addUnitChips();
        server = std::make_unique<SimI2cBusServer>(bus.get());
        if (!server->listen(HostSeam::devicePath(QStringLiteral("/dev/i2c-2"))))
            return false;
        handler = new i2cHandler(nullptr, QStringLiteral("/dev/i2c-2")); // left to the process end
        return true;
    }

    // Waits until every request queued so far has been carried out: a
    // marker write to an empty address has come through the queue.
    bool flush()
    {
        const int markers = bus->logLines().count(Marker);
        handler->i2cWrite(MarkerAddress, 0, QByteArray());
        QElapsedTimer timer;
        timer.start();
        while (bus->logLines().count(Marker) == markers) {
            if (timer.hasExpired(WaitMs))
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    // flush(), then a clean log and every chip back on the bus.
    bool drain()
    {
        if (!flush())
            return false;
        for (quint8 address : { quint8(0x0B), quint8(0x2D), quint8(0x44) })
            bus->setAbsent(address, false);
        bus->clearLog();
        return true;
    }

    // The log lines of one chip ("0x2d").
    QStringList linesOf(const QString& chip) const
    {
        QStringList lines;
        for (const QString& line : bus->logLines()) {
            if (line.section(QLatin1Char(' '), 1, 1) == chip)
                lines.append(line);
        }
        return lines;
    }

    std::unique_ptr<SimI2cBus> bus;
    std::unique_ptr<SimI2cBusServer> server;
    i2cHandler* handler = nullptr;

private:
    static constexpr quint8 MarkerAddress = 0x7E;
    static constexpr const char* Marker = "write 0x7e nack";
};
