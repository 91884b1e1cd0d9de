/*
 * Runs a dbus-daemon as a child process and keeps the address it prints. Starting first stops any
 * earlier daemon, writes the configuration, launches the program and blocks until a whole line has
 * arrived on its standard output. The address is non-empty only after that line was read, and
 * stopping clears it before ending the process.
 */
#include "privatebus.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
constexpr const char* DaemonProgram = "dbus-daemon";
constexpr const char* ConfigName = "private-system-bus.conf";
constexpr const char* SocketName = "system_bus_socket";
constexpr int StopTimeoutMs = 3000;

// A system-type bus on one socket, with a policy that allows everything to
// every local client: the bus exists only for the test or demo that made it.
QByteArray configText(const QString& socketPath)
{
    // The path is escaped because it lands inside XML: a directory named "a&b" must be written as
    // "a&amp;b" or the daemon could not parse the file.
    return QStringLiteral(
               R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)")
        .arg(socketPath.toHtmlEscaped())
        .toUtf8();
}
} // namespace

PrivateBus::~PrivateBus()
{
    stop();
}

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
    // Clears a socket file left by an earlier daemon in this directory; a missing file does no
    // harm.
    QFile::remove(socketPath);
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(configText(socketPath)) < 0) {
        qWarning() << "PrivateBus: cannot write" << configPath;
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the complete file when it starts.
    config.close();

    // Errors go straight to our stderr, which leaves stdout for the address line.
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon needs no input; a closed channel keeps it off our stdin,
    // which may not even be open.
    daemon.setInputChannelMode(QProcess::ManagedInputChannel);
    daemon.start(QString::fromLatin1(DaemonProgram),
                 { QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                   QStringLiteral("--print-address"),
                   QStringLiteral("--config-file=") + configPath });
    if (!daemon.waitForStarted(StartTimeoutMs)) {
        qWarning() << "PrivateBus: cannot start" << DaemonProgram << daemon.errorString();
        return false;
    }
    daemon.closeWriteChannel();
    QByteArray line;
    // The line may come in pieces, and the timeout counts afresh for each wait.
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
    // Each of the two waits is bounded, so stopping blocks for about six seconds at worst.
    if (!daemon.waitForFinished(StopTimeoutMs)) {
        daemon.kill();
        daemon.waitForFinished(StopTimeoutMs);
    }
}

bool PrivateBus::isRunning() const
{
    // Both parts are needed: a daemon that died by itself leaves its address behind, and one still
    // starting has none yet.
    return daemon.state() == QProcess::Running && !busAddress.isEmpty();
}

void PrivateBus::exportAsSystemBus() const
{
    qputenv(SystemBusVariable, busAddress.toUtf8());
}
