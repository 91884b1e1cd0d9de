// orvane-i2c-sim: the remote unit's I2C bus with its fuel gauge (0x0B),
// backlight chip (0x2D) and ambient-light sensor (0x44), served at the bus's
// device path under a device root, for the demo and for people at a desk.
//
//   orvane-i2c-sim --device-root /tmp/root [--battery-cycle] [--log]
//
// Runs until SIGINT or SIGTERM.

#include "quitonsignal.h"
#include "simbacklightchip.h"
#include "simfuelgauge.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "simlightsensor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int BatteryStepMs = 1000;
constexpr int LogFlushMs = 100;
constexpr int CycleEmptyPercent = 10;
constexpr int CycleFullPercent = 100;
constexpr int DischargeCurrent = -900; // mA
constexpr int ChargeCurrent = 1800; // mA
constexpr int DischargeTicksPerPercent = 2;

bool parseByte(const QString& text, quint8* value)
{
    bool ok = false;
    const uint parsed = text.toUInt(&ok, 0);
    if (!ok || parsed > 0x7F)
        return false;
    *value = quint8(parsed);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-i2c-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated I2C bus of the remote unit: fuel gauge 0x0B, backlight 0x2D, "
                       "light sensor 0x44."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(
        QStringLiteral("device-root"),
        QStringLiteral("Device root directory (default: $ORVANE_DEVICE_ROOT)."),
        QStringLiteral("dir"));
    const QCommandLineOption busOption(QStringLiteral("bus"),
                                       QStringLiteral("Bus device path (default /dev/i2c-2)."),
                                       QStringLiteral("path"), QStringLiteral("/dev/i2c-2"));
    const QCommandLineOption chargeOption(QStringLiteral("state-of-charge"),
                                          QStringLiteral("Battery charge in percent."),
                                          QStringLiteral("percent"));
    const QCommandLineOption currentOption(QStringLiteral("average-current"),
                                           QStringLiteral("Battery current in mA (+ charging)."),
                                           QStringLiteral("mA"));
    const QCommandLineOption capacityOption(QStringLiteral("design-capacity"),
                                            QStringLiteral("Battery design capacity in mAh."),
                                            QStringLiteral("mAh"));
    const QCommandLineOption lightOption(QStringLiteral("light-raw"),
                                         QStringLiteral("Light sensor result word (0xEMMM)."),
                                         QStringLiteral("word"));
    const QCommandLineOption cycleOption(
        QStringLiteral("battery-cycle"),
        QStringLiteral("Drain the battery, then charge it, forever."));
    const QCommandLineOption absentOption(QStringLiteral("absent"),
                                          QStringLiteral("A chip address that does not answer."),
                                          QStringLiteral("address"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Print every transfer on standard output."));
    parser.addOptions({ rootOption, busOption, chargeOption, currentOption, capacityOption,
                        lightOption, cycleOption, absentOption, logOption });
    parser.process(app);

    QString root = parser.value(rootOption);
    if (root.isEmpty())
        root = qEnvironmentVariable("ORVANE_DEVICE_ROOT");
    root = QDir::cleanPath(root);
    if (root.isEmpty() || root == QLatin1String("/") || root == QLatin1String(".")) {
        std::fprintf(stderr,
                     "orvane-i2c-sim: give a device root other than \"/\" "
                     "(--device-root or ORVANE_DEVICE_ROOT)\n");
        return 2;
    }
    const QString busPath = QDir::cleanPath(parser.value(busOption));
    if (!busPath.startsWith(QLatin1Char('/')) || busPath.startsWith(QLatin1String("/.."))) {
        std::fprintf(stderr, "orvane-i2c-sim: the bus path must be absolute\n");
        return 2;
    }

    SimI2cBus bus;
    bus.addUnitChips();
    SimFuelGauge* gauge = bus.fuelGauge();
    if (parser.isSet(chargeOption))
        gauge->setStateOfCharge(parser.value(chargeOption).toInt());
    if (parser.isSet(currentOption))
        gauge->setAverageCurrent(parser.value(currentOption).toInt());
    if (parser.isSet(capacityOption))
        gauge->setDesignCapacity(parser.value(capacityOption).toInt());
    if (parser.isSet(lightOption))
        bus.lightSensor()->setRawResult(quint16(parser.value(lightOption).toUInt(nullptr, 0)));
    for (const QString& text : parser.values(absentOption)) {
        quint8 address = 0;
        if (!parseByte(text, &address)) {
            std::fprintf(stderr, "orvane-i2c-sim: not a 7-bit address: %s\n", qPrintable(text));
            return 2;
        }
        bus.setAbsent(address, true);
    }

    SimI2cBusServer server(&bus);
    if (!server.listen(root + busPath))
        return 1;
    std::printf("orvane-i2c-sim: serving %s\n", qPrintable(server.path()));
    std::fflush(stdout);

    if (!quitOnTerminationSignals(&app))
        return 1;

    // The demo's battery: drains to 10 %, charges to 100 %, and again.
    QTimer batteryTimer;
    int tick = 0;
    QObject::connect(&batteryTimer, &QTimer::timeout, [gauge, &tick] {
        const bool charging = gauge->averageCurrent() > 0;
        int percent = gauge->stateOfCharge();
        if (charging) {
            percent = qMin(percent + 1, CycleFullPercent);
            if (percent == CycleFullPercent)
                gauge->setAverageCurrent(DischargeCurrent);
        } else if (++tick % DischargeTicksPerPercent == 0) {
            percent = qMax(percent - 1, CycleEmptyPercent);
            if (percent == CycleEmptyPercent)
                gauge->setAverageCurrent(ChargeCurrent);
        }
        gauge->setStateOfCharge(percent);
    });
    if (parser.isSet(cycleOption)) {
        if (gauge->averageCurrent() == 0)
            gauge->setAverageCurrent(DischargeCurrent);
        batteryTimer.start(BatteryStepMs);
    }

    QTimer logTimer;
    int printed = 0;
    QObject::connect(&logTimer, &QTimer::timeout, [&bus, &printed] {
        const QVector<SimI2cTransfer> log = bus.log();
        QTextStream out(stdout);
        for (; printed < log.size(); ++printed) {
            if (log.at(printed).kind != SimI2cTransfer::Select)
                out << log.at(printed).text() << '\n';
        }
        out.flush();
    });
    if (parser.isSet(logOption))
        logTimer.start(LogFlushMs);

    const int result = app.exec();
    server.close();
    return result;
}
