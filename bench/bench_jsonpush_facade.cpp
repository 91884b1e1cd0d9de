// The JSON push interface of a control-system application, as a push peer of
// bench_jsonpush: the test fixture's installation and tag store, the
// microcontroller simulator, and the facade with only its WebSocket transport
// on (127.0.0.1:6259, the push period given), the stamp tag listed with a
// trigger beside the application's own periodic tags. Each byte on stdin sets
// the stamp tag to the monotonic time through Tag::setValue, which pushes at
// once; the end of stdin ends the program.
// Prints "ready <port> <most clients>" once it listens.
// Usage: bench_jsonpush_facade [--interval MS]
#include "facadefixture.h"
#include "jsonpushbench.h"
#include "webservices/jsoninterfacewebsocketserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace {
constexpr quint16 Port = 6259;
const QString ConfigDir = QStringLiteral("/controlapp/config/");

bool listening = false;

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("JsonInterfaceWebSocketServer listening on")))
        listening = true;
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool writeFile(const QString& path, const QByteArray& text, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(text) == text.size();
}

// The WebSocket transport alone, so its figures hold nothing of the others.
bool configure(const QString& applicationsDir, int intervalMs)
{
    const QByteArray settings = "[restapi]\nenabled=false\n"
                                "[websockets]\nenabled=true\nhost=127.0.0.1\nport="
        + QByteArray::number(Port) + "\ninterval=" + QByteArray::number(intervalMs)
        + "\n"
          "[udpserver]\nenabled=false\n";
    const QString dir = applicationsDir + ConfigDir;
    return writeFile(dir + QStringLiteral("webservices.cfg"), settings,
                     QIODevice::WriteOnly | QIODevice::Truncate)
        && writeFile(dir + QStringLiteral("periodicdata.csv"),
                     JsonPushBench::stampTag().latin1() + QByteArray(";1\n"),
                     QIODevice::WriteOnly | QIODevice::Append);
}
} // namespace

int main(int argc, char** argv)
{
    int intervalMs = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--interval") && i + 1 < argc) {
            intervalMs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--interval MS]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_DEVICE_ROOT")) {
        std::fprintf(stderr, "bench_jsonpush_facade: run it through bench/run-jsonpush.sh\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_SOURCE_DIR"))
        qputenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR_DEFAULT);
    QCoreApplication app(argc, argv);
    FacadeFixture fixture;
    if (!fixture.install(QStringLiteral("controlapp"),
                         [intervalMs](const QString& dir) { return configure(dir, intervalMs); })
        || !fixture.startPeers()) {
        std::fprintf(stderr, "bench_jsonpush_facade: cannot set up the simulators\n");
        return 1;
    }
    fixture.stopLogCapture();
    qInstallMessageHandler(quietHandler);
    // Debug lines are not even formatted; the info line "listening on" is read.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    fixture.construct();
    Tag* stamp = fixture.tag(JsonPushBench::stampTag());
    if (!listening || !stamp) {
        std::fprintf(stderr, "bench_jsonpush_facade: no WebSocket server or no tag \"%s\"\n",
                     JsonPushBench::stampTag().latin1());
        std::fflush(nullptr);
        _exit(1);
    }

    JsonPushBench::onPushCommands(
        &app, [stamp] { stamp->setValue(QVariant(JsonPushBench::monotonicStamp())); });
    std::printf("ready %d %d\n", int(Port), JsonInterfaceWebSocketServer::MaxClients);
    std::fflush(stdout);
    app.exec();
    std::fflush(nullptr);
    // The facade's threads run until the process ends, as on the unit.
    _exit(0);
}
