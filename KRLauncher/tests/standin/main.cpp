// The stand-in the launcher tests install as the dashboard and as
// applications. It reads what to do from "stand-in.txt" beside it, one action
// a line, and appends what it saw to "record.txt" beside it:
//   out TEXT / err TEXT   print a line on standard output / error
//   ignore-term           ignore SIGTERM from now on
//   connect               connect to the launcher ("KRLauncher") with the library's client
//   send TEXT             send a message through that client
//   sleep MS              wait, serving events
//   exit CODE             exit with that code
//   crash                 abort (no core file)
//   fork                  fork a grandchild that waits until a signal ends it
//   fork-stubborn         the same, the grandchild ignoring SIGTERM
//   idle                  do nothing more (the default after the last line)
// Record lines are tab-separated: "start", pid, parent pid, working
// directory, argv[0], QT_MESSAGE_PATTERN and the monotonic clock in ms; then
// "received", command and data for every message from the launcher;
// "grandchild" and its pid for every fork.

#include "launcherclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString besideMe(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

void record(const QStringList& fields)
{
    QFile file(besideMe(QStringLiteral("record.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
}

qint64 monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The grandchild only waits: after fork only async-signal-safe calls, so the
// record is written by the parent.
void forkGrandchild(bool ignoreTerm)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm)
            std::signal(SIGTERM, SIG_IGN);
        for (;;)
            ::pause();
    }
    if (pid > 0)
        record({ QStringLiteral("grandchild"), QString::number(pid) });
}

class StandIn : public QObject
{
public:
    explicit StandIn(QStringList actions)
        : actions(std::move(actions))
    {
    }

    void runNext()
    {
        while (!actions.isEmpty()) {
            const QString line = actions.takeFirst();
            const int blank = line.indexOf(QLatin1Char(' '));
            const QString verb = blank < 0 ? line : line.left(blank);
            const QString argument = blank < 0 ? QString() : line.mid(blank + 1);
            if (verb == QLatin1String("out")) {
                std::printf("%s\n", argument.toLocal8Bit().constData());
                std::fflush(stdout);
            } else if (verb == QLatin1String("err")) {
                std::fprintf(stderr, "%s\n", argument.toLocal8Bit().constData());
            } else if (verb == QLatin1String("ignore-term")) {
                std::signal(SIGTERM, SIG_IGN);
            } else if (verb == QLatin1String("connect")) {
                client = new LauncherClient(QStringLiteral("KRLauncher"), this);
                connect(client, &LauncherClient::messageReceived, this,
                        [](const QString& command, const QString& data) {
                            record({ QStringLiteral("received"), command, data });
                        });
            } else if (verb == QLatin1String("send") && client) {
                client->sendMessage(argument);
            } else if (verb == QLatin1String("sleep")) {
                QTimer::singleShot(argument.toInt(), this, [this] { runNext(); });
                return;
            } else if (verb == QLatin1String("exit")) {
                std::exit(argument.toInt());
            } else if (verb == QLatin1String("fork") || verb == QLatin1String("fork-stubborn")) {
                forkGrandchild(verb == QLatin1String("fork-stubborn"));
            } else if (verb == QLatin1String("crash")) {
                const rlimit noCore { 0, 0 };
                setrlimit(RLIMIT_CORE, &noCore);
                std::signal(SIGABRT, SIG_DFL);
                std::abort();
            } else if (verb == QLatin1String("idle")) {
                return;
            }
        }
    }

private:
    QStringList actions;
    LauncherClient* client = nullptr;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    record({ QStringLiteral("start"), QString::number(getpid()), QString::number(getppid()),
             QDir::currentPath(), QString::fromLocal8Bit(argv[0]),
             QString::fromLocal8Bit(qgetenv("QT_MESSAGE_PATTERN")),
             QString::number(monotonicMs()) });

    QFile script(besideMe(QStringLiteral("stand-in.txt")));
    QStringList actions;
    if (script.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : script.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                actions.append(QString::fromUtf8(line.trimmed()));
        }
    }
    StandIn standIn(actions);
    QTimer::singleShot(0, &standIn, [&standIn] { standIn.runNext(); });
    return app.exec();
}
