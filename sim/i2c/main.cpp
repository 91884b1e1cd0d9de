// orvane-i2c-sim: the remote unit's I2C bus with its fuel gauge (0x0B),
// backlight chip (0x2D) and ambient-light sensor (0x44), served at the bus's
// device path under a device root, for the demo and for people at a desk.
//
//   orvane-i2c-sim --device-root /tmp/root [--battery-cycle] [--log]
//
// Runs until SIGINT or SIGTERM. main reads the command line into
// I2cSimOptions (I2cSimCommandLine, which refuses bad values before the bus
// is served) and applies them here.

#include "i2csimcommandline.h"
#include "quitonsignal.h"
#include "simbacklightchip.h"
#include "simcommandline.h"
#include "simfuelgauge.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "simlightsensor.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {
constexpr int BatteryStepMs = 1000;
constexpr int LogFlushMs = 100;
constexpr int CycleEmptyPercent = 10;
constexpr int CycleFullPercent = 100;
constexpr int DischargeCurrent = -900; // mA
constexpr int ChargeCurrent = 1800; // mA
constexpr int DischargeTicksPerPercent = 2;

// The chips as the options say.
void setUpChips(SimI2cBus* bus, const I2cSimOptions& options)
{
    bus->addUnitChips();
    SimFuelGauge* gauge = bus->fuelGauge();
    if (options.stateOfCharge)
        gauge->setStateOfCharge(*options.stateOfCharge);
    if (options.averageCurrent)
        gauge->setAverageCurrent(*options.averageCurrent);
    if (options.designCapacity)
        gauge->setDesignCapacity(*options.designCapacity);
    if (options.lightRaw)
        bus->lightSensor()->setRawResult(*options.lightRaw);
    for (const quint8 address : options.absentAddresses)
        bus->setAbsent(address, true);
}

// The demo's battery: drains to 10 %, charges to 100 %, and again, one step
// a second.
void startBatteryCycle(SimFuelGauge* gauge, QObject* parent)
{
    if (gauge->averageCurrent() == 0)
        gauge->setAverageCurrent(DischargeCurrent);
    auto* timer = new QTimer(parent);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [gauge, ticks] {
        const bool charging = gauge->averageCurrent() > 0;
        int percent = gauge->stateOfCharge();
        if (charging) {
            percent = qMin(percent + 1, CycleFullPercent);
            if (percent == CycleFullPercent)
                gauge->setAverageCurrent(DischargeCurrent);
        } else if (++*ticks % DischargeTicksPerPercent == 0) {
            percent = qMax(percent - 1, CycleEmptyPercent);
            if (percent == CycleEmptyPercent)
                gauge->setAverageCurrent(ChargeCurrent);
        }
        gauge->setStateOfCharge(percent);
    });
    timer->start(BatteryStepMs);
}

// Prints the bus's transfers (not its address selections) as they come.
void startTransferLog(SimI2cBus* bus, QObject* parent)
{
    auto* timer = new QTimer(parent);
    auto printed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [bus, printed] {
        const QVector<SimI2cTransfer> log = bus->log();
        QTextStream out(stdout);
        for (; *printed < log.size(); ++*printed) {
            if (log.at(*printed).kind != SimI2cTransfer::Select)
                out << log.at(*printed).text() << '\n';
        }
        out.flush();
    });
    timer->start(LogFlushMs);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-i2c-sim"));

    I2cSimOptions options;
    const int refused = SimCommandLine::report(I2cSimCommandLine::parse(
        app.arguments(), qEnvironmentVariable("ORVANE_DEVICE_ROOT"), &options));
    if (refused >= 0)
        return refused;

    SimI2cBus bus;
    setUpChips(&bus, options);
    SimI2cBusServer server(&bus);
    if (!server.listen(options.root + options.busPath))
        return 1;
    SimCommandLine::printLine(QStringLiteral("orvane-i2c-sim: serving ") + server.path());

    if (!quitOnTerminationSignals(&app))
        return 1;
    if (options.batteryCycle)
        startBatteryCycle(bus.fuelGauge(), &app);
    if (options.log)
        startTransferLog(&bus, &app);

    const int result = app.exec();
    server.close();
    return result;
}
