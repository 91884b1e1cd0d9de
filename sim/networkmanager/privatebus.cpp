#include "privatebus.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
constexpr const char* DaemonProgram = "dbus-daemon";
constexpr const char* ConfigName = "private-system-bus.conf";
constexpr const char* SocketName = "system_bus_socket";
constexpr int StopTimeoutMs = 3000;

QByteArray configText(const QString& socketPath)
{
    const QByteArray escaped = socketPath.toHtmlEscaped().toUtf8();
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>unix:path=")
        + escaped
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow user=\"*\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "    <allow send_type=\"method_call\"/>\n"
                            "    <allow send_type=\"signal\"/>\n"
                            "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
                            "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
                            "    <allow receive_type=\"method_call\"/>\n"
                            "    <allow receive_type=\"method_return\"/>\n"
                            "    <allow receive_type=\"error\"/>\n"
                            "    <allow receive_type=\"signal\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}
} // namespace

PrivateBus::~PrivateBus() { stop(); }

bool PrivateBus::start(const QString& directory)
{
    stop();
    if (!QDir().mkpath(directory)) {
        qWarning() << "PrivateBus: cannot create" << directory;
        return false;
    }
    const QDir dir(directory);
    const QString configPath = dir.filePath(QString::fromLatin1(ConfigName));
    const QString socketPath = dir.filePath(QString::fromLatin1(SocketName));
    QFile::remove(socketPath);
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(configText(socketPath)) < 0) {
        qWarning() << "PrivateBus: cannot write" << configPath;
        return false;
    }
    config.close();

    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon needs no input; a closed channel keeps it off our stdin,
    // which may not even be open.
    daemon.setInputChannelMode(QProcess::ManagedInputChannel);
    daemon.start(QString::fromLatin1(DaemonProgram),
                 { QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                   QStringLiteral("--print-address"), QStringLiteral("--config-file=") + configPath });
    if (!daemon.waitForStarted(StartTimeoutMs)) {
        qWarning() << "PrivateBus: cannot start" << DaemonProgram << daemon.errorString();
        return false;
    }
    daemon.closeWriteChannel();
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (!daemon.waitForReadyRead(StartTimeoutMs)) {
            qWarning() << "PrivateBus: no address from" << DaemonProgram;
            stop();
            return false;
        }
        line += daemon.readAllStandardOutput();
    }
    busAddress = QString::fromUtf8(line.trimmed());
    return true;
}

void PrivateBus::stop()
{
    busAddress.clear();
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(StopTimeoutMs)) {
        daemon.kill();
        daemon.waitForFinished(StopTimeoutMs);
    }
}

bool PrivateBus::isRunning() const { return daemon.state() == QProcess::Running && !busAddress.isEmpty(); }

void PrivateBus::exportAsSystemBus() const { qputenv(SystemBusVariable, busAddress.toUtf8()); }
