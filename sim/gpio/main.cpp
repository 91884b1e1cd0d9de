// orvane-gpio-sim: lays out and drives a sysfs GPIO line under a device root
// (default: the stop button, GPIO 37). Values are replaced in one step, so the
// watcher never reads a half-written file.
//
//   orvane-gpio-sim --device-root /tmp/root layout|press|release|remove

#include "simgpioline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {
constexpr int StopButtonGpio = 37;
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-gpio-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated sysfs GPIO line (the stop button)."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(
        QStringLiteral("device-root"),
        QStringLiteral("Device root directory (default: $ORVANE_DEVICE_ROOT)."),
        QStringLiteral("dir"));
    const QCommandLineOption gpioOption(QStringLiteral("gpio"), QStringLiteral("GPIO number."),
                                        QStringLiteral("number"), QString::number(StopButtonGpio));
    parser.addOptions({ rootOption, gpioOption });
    parser.addPositionalArgument(QStringLiteral("action"),
                                 QStringLiteral("layout, press, release or remove"));
    parser.process(app);

    QString root = parser.value(rootOption);
    if (root.isEmpty())
        root = qEnvironmentVariable("ORVANE_DEVICE_ROOT");
    root = QDir::cleanPath(root);
    if (root.isEmpty() || root == QLatin1String("/") || root == QLatin1String(".")) {
        std::fprintf(stderr,
                     "orvane-gpio-sim: give a device root other than \"/\" "
                     "(--device-root or ORVANE_DEVICE_ROOT)\n");
        return 2;
    }
    bool numberOk = false;
    const int number = parser.value(gpioOption).toInt(&numberOk);
    const QStringList actions = parser.positionalArguments();
    if (!numberOk || number < 0 || actions.size() != 1) {
        parser.showHelp(2);
    }

    SimGpioLine line(root, number);
    const QString action = actions.first();
    bool done = false;
    if (action == QLatin1String("layout"))
        done = line.layOut();
    else if (action == QLatin1String("press"))
        done = line.press();
    else if (action == QLatin1String("release"))
        done = line.release();
    else if (action == QLatin1String("remove"))
        done = line.removeValue();
    else
        parser.showHelp(2);

    if (!done) {
        std::fprintf(stderr, "orvane-gpio-sim: %s failed under %s\n", qPrintable(action),
                     qPrintable(root));
        return 1;
    }
    return 0;
}
