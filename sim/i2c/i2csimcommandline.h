#pragma once

#include "simcommandline.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// What orvane-i2c-sim is asked to do, as its command line gives it: a plain
// record that I2cSimCommandLine::parse() fills and main applies. An empty
// optional is a chip value not given (the chip keeps its own).
struct I2cSimOptions
{
    QString root; // the device root, cleaned; never "/"
    QString busPath; // absolute, inside the device root
    std::optional<int> stateOfCharge; // percent
    std::optional<int> averageCurrent; // mA, positive while charging
    std::optional<int> designCapacity; // mAh
    std::optional<quint16> lightRaw; // the light sensor's result word
    QVector<quint8> absentAddresses; // chips that do not answer
    bool batteryCycle = false; // drain to 10 %, charge to 100 %, for ever
    bool log = false; // every transfer on standard output
};

// orvane-i2c-sim's command line, read into I2cSimOptions without touching
// anything: every value is checked here, so a refused option ends the
// program before the bus is served.
namespace I2cSimCommandLine {

// `arguments` with the program first; `environmentRoot` is
// $ORVANE_DEVICE_ROOT, the device root when --device-root is not given. On
// Run, `options` holds the result; otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, const QString& environmentRoot,
                                  I2cSimOptions* options);

} // namespace I2cSimCommandLine
