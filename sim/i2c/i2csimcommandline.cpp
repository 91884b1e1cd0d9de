#include "i2csimcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;

namespace I2cSimCommandLine {

namespace {

const QString Program = QStringLiteral("orvane-i2c-sim");
const QString DefaultBusPath = QStringLiteral("/dev/i2c-2");
constexpr int HighestAddress = 0x7F; // 7-bit addresses

QString refusal(const QString& why)
{
    return Program + QStringLiteral(": ") + why;
}

// Every option of orvane-i2c-sim, in the order of its help text.
struct Options
{
    const QCommandLineOption root { QStringLiteral("device-root"),
                                    QStringLiteral(
                                        "Device root directory (default: $ORVANE_DEVICE_ROOT)."),
                                    QStringLiteral("dir") };
    const QCommandLineOption bus { QStringLiteral("bus"),
                                   QStringLiteral("Bus device path (default /dev/i2c-2)."),
                                   QStringLiteral("path"), DefaultBusPath };
    const QCommandLineOption charge { QStringLiteral("state-of-charge"),
                                      QStringLiteral("Battery charge in percent."),
                                      QStringLiteral("percent") };
    const QCommandLineOption current { QStringLiteral("average-current"),
                                       QStringLiteral("Battery current in mA (+ charging)."),
                                       QStringLiteral("mA") };
    const QCommandLineOption capacity { QStringLiteral("design-capacity"),
                                        QStringLiteral("Battery design capacity in mAh."),
                                        QStringLiteral("mAh") };
    const QCommandLineOption light { QStringLiteral("light-raw"),
                                     QStringLiteral("Light sensor result word (0xEMMM)."),
                                     QStringLiteral("word") };
    const QCommandLineOption cycle { QStringLiteral("battery-cycle"),
                                     QStringLiteral(
                                         "Drain the battery, then charge it, forever.") };
    const QCommandLineOption absent { QStringLiteral("absent"),
                                      QStringLiteral("A chip address that does not answer."),
                                      QStringLiteral("address") };
    const QCommandLineOption log { QStringLiteral("log"),
                                   QStringLiteral("Print every transfer on standard output.") };

    void addTo(QCommandLineParser* parser) const
    {
        parser->addOptions({ root, bus, charge, current, capacity, light, cycle, absent, log });
    }
};

// A chip value in its register's range, when given.
template<typename T>
QString readValue(const QCommandLineParser& parser, const QCommandLineOption& option, qint64 min,
                  qint64 max, std::optional<T>* value)
{
    if (!parser.isSet(option))
        return QString();
    qint64 number = 0;
    if (!parseNumber(parser.value(option), &number, min, max))
        return refusal(
            QStringLiteral("--%1 takes %2 to %3").arg(option.names().first()).arg(min).arg(max));
    *value = T(number);
    return QString();
}

// Where the bus is served: a device root other than the machine's own, and
// an absolute bus path that stays inside it.
QString readPaths(const QCommandLineParser& parser, const Options& o,
                  const QString& environmentRoot, I2cSimOptions* options)
{
    QString root = parser.value(o.root);
    if (root.isEmpty())
        root = environmentRoot;
    root = QDir::cleanPath(root);
    if (root.isEmpty() || root == QLatin1String("/") || root == QLatin1String("."))
        return refusal(QStringLiteral(
            "give a device root other than \"/\" (--device-root or ORVANE_DEVICE_ROOT)"));
    const QString busPath = QDir::cleanPath(parser.value(o.bus));
    if (!busPath.startsWith(QLatin1Char('/')) || busPath.startsWith(QLatin1String("/..")))
        return refusal(QStringLiteral("the bus path must be absolute"));
    options->root = root;
    options->busPath = busPath;
    return QString();
}

QString readAbsent(const QCommandLineParser& parser, const Options& o, I2cSimOptions* options)
{
    for (const QString& text : parser.values(o.absent)) {
        int address = 0;
        if (!parseNumber(text, &address, HighestAddress))
            return refusal(QStringLiteral("not a 7-bit address: ") + text);
        options->absentAddresses.append(quint8(address));
    }
    return QString();
}

} // namespace

ParseResult parse(const QStringList& arguments, const QString& environmentRoot,
                  I2cSimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated I2C bus of the remote unit: fuel gauge 0x0B, backlight 0x2D, "
                       "light sensor 0x44."));
    parser.addHelpOption();
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](I2cSimOptions* parsed) {
            parsed->batteryCycle = parser.isSet(o.cycle);
            parsed->log = parser.isSet(o.log);
            return firstRefusal({
                [&] { return readPaths(parser, o, environmentRoot, parsed); },
                [&] { return readValue(parser, o.charge, 0, 100, &parsed->stateOfCharge); },
                [&] {
                    return readValue(parser, o.current, -32768, 32767, &parsed->averageCurrent);
                },
                [&] { return readValue(parser, o.capacity, 0, 0xFFFF, &parsed->designCapacity); },
                [&] { return readValue(parser, o.light, 0, 0xFFFF, &parsed->lightRaw); },
                [&] { return readAbsent(parser, o, parsed); },
            });
        });
}

} // namespace I2cSimCommandLine
