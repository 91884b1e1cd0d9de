// networkmanager-sim: a simulated NetworkManager on a private D-Bus bus, for
// the demo and for trying the WiFi handler by hand.
//
//   networkmanager-sim --private-bus DIR [--scenario NAME] [--strength N]
//   networkmanager-sim --address ADDRESS [--scenario NAME] [--strength N]
//
// With --private-bus it starts its own bus in DIR and prints
// "DBUS_SYSTEM_BUS_ADDRESS=<address>" for the programs under test. Every call
// it serves is printed as it arrives (secrets hidden). It runs until SIGINT or
// SIGTERM.

#include "networkmanagersim.h"
#include "nmscenario.h"
#include "privatebus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {
constexpr int LogPollMs = 200;
const QStringList RealSystemBusSockets { QStringLiteral("/run/dbus/system_bus_socket"),
                                         QStringLiteral("/var/run/dbus/system_bus_socket") };

std::atomic<bool> stopRequested { false };
void requestStop(int)
{
    stopRequested = true;
}

bool isRealSystemBus(const QString& address)
{
    for (const QString& socket : RealSystemBusSockets)
        if (address.contains(socket))
            return true;
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("networkmanager-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated NetworkManager on a private D-Bus bus."));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Serve on the bus at <address>."),
                                           QStringLiteral("address"));
    const QCommandLineOption privateOption(QStringLiteral("private-bus"),
                                           QStringLiteral("Start a private bus in <dir>."),
                                           QStringLiteral("dir"));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral("World to serve: %1.").arg(NmScenario::names().join(QStringLiteral(", "))),
        QStringLiteral("name"), QStringLiteral("normal"));
    const QCommandLineOption strengthOption(QStringLiteral("strength"),
                                            QStringLiteral("Access point strength in percent."),
                                            QStringLiteral("percent"));
    parser.addOptions({ addressOption, privateOption, scenarioOption, strengthOption });
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(addressOption) == parser.isSet(privateOption)) {
        err << "networkmanager-sim: give exactly one of --address and --private-bus\n";
        return 2;
    }

    PrivateBus privateBus;
    QString address = parser.value(addressOption);
    if (parser.isSet(privateOption)) {
        if (!privateBus.start(parser.value(privateOption)))
            return 1;
        address = privateBus.address();
        out << PrivateBus::SystemBusVariable << '=' << address << '\n';
        out.flush();
    }
    if (isRealSystemBus(address)) {
        err << "networkmanager-sim: refusing to serve on the machine's system bus\n";
        return 2;
    }

    NetworkManagerSim sim;
    if (!sim.loadScenario(parser.value(scenarioOption))) {
        err << "networkmanager-sim: unknown scenario " << parser.value(scenarioOption) << '\n';
        return 2;
    }
    if (parser.isSet(strengthOption)) {
        bool ok = false;
        const uint strength = parser.value(strengthOption).toUInt(&ok);
        if (!ok || strength > 100) {
            err << "networkmanager-sim: strength must be 0 to 100\n";
            return 2;
        }
        sim.setStrength(quint8(strength));
    }
    if (!sim.start(address))
        return 1;
    out << "networkmanager-sim: serving scenario " << parser.value(scenarioOption) << '\n';
    out.flush();

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<NmModel::Call> calls = sim.model().calls();
        for (; printed < calls.size(); ++printed)
            out << calls.at(printed).text() << '\n';
        out.flush();
        if (stopRequested)
            app.quit();
    });
    poll.start(LogPollMs);
    return app.exec();
}
