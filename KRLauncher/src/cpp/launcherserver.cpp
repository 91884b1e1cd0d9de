#include "launcherserver.h"

#include "childprocess.h"
#include "launchermessage.h"
#include "launcherprotocol.h"
#include "sockettext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {
const QString DashboardRelativePath = QStringLiteral("/kr_dashboard_gui/kr_dashboard_gui");
const QString ApplicationsDirName = QStringLiteral("Applications");

using LauncherProtocol::AppCloseCommand;
using LauncherProtocol::AppStartCommand;
using LauncherProtocol::HeartbeatCommand;
using LauncherProtocol::UserGetCurrentCommand;
using LauncherProtocol::UserLoggedInIsCommand;
using LauncherProtocol::UserLoginCommand;
using LauncherProtocol::UserLogOutCommand;

void writeAll(std::FILE* out, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}
} // namespace

LauncherServer::LauncherServer(QCoreApplication* application, QString serverId, QObject* parent)
    : QObject(parent)
    , serverId(std::move(serverId))
    , application(application)
{
    stopTimer = new QTimer(this);
    stopTimer->setSingleShot(true);
    connect(stopTimer, &QTimer::timeout, this, &LauncherServer::onStopTimeout);
    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);
    // The pause is a promise to the operator's screen: a coarse timer could
    // end it up to 5 % early.
    restartTimer->setTimerType(Qt::PreciseTimer);
    connect(restartTimer, &QTimer::timeout, this, &LauncherServer::startNext);

    listen();
    connect(application, &QCoreApplication::aboutToQuit, this, &LauncherServer::cleanup);

    heartbeatTimer = new QTimer(this);
    connect(heartbeatTimer, &QTimer::timeout, this, &LauncherServer::sendHeartbeat);
    heartbeatTimer->start(HeartbeatPeriodMs);

    findDashboardApp();
    startDashboardApp();
}

void LauncherServer::listen()
{
    server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &LauncherServer::onNewClientConnection);
    // Whoever connects can start programs: only the launcher's own user may.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverId);
    if (!server->listen(serverId)) {
        qWarning() << "Unable to start server " << serverId << ", error:" << server->errorString();
        qFatal("Unable to start server");
    }
}

void LauncherServer::findDashboardApp()
{
    const QDir ownDir(QCoreApplication::applicationDirPath());
    QDir parentDir(ownDir);
    QString candidate;
    if (ownDir.exists() && parentDir.cdUp() && parentDir.dirName() == ApplicationsDirName)
        candidate = parentDir.absolutePath() + DashboardRelativePath;
    const QFileInfo info(candidate);
    if (!candidate.isEmpty() && info.exists() && info.permission(QFile::ExeUser))
        dashboardFilePath = candidate;

    if (dashboardFilePath.isEmpty())
        qFatal("Can't find the dashboard application. Please install it in the Applications "
               "directory.");
    qDebug() << "Found dashboard application: " << dashboardFilePath;
    applicationsDir = parentDir.canonicalPath();
    ownProgramPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

void LauncherServer::startDashboardApp()
{
    if (shuttingDown)
        return;
    replaceNext(Next::Dashboard);
    stop();
    startNext();
}

void LauncherServer::startApplication(QString path)
{
    if (shuttingDown)
        return;
    replaceNext(Next::Application, path);
    stop();
    startNext();
}

void LauncherServer::replaceNext(Next what, const QString& path)
{
    // A newer request wins over one still waiting, and over a restart pause.
    restartTimer->stop();
    next = what;
    nextPath = path;
}

void LauncherServer::startNext()
{
    restartTimer->stop();
    // Two programs never hold the devices together: nothing starts while a
    // child is still being stopped.
    if (shuttingDown || stoppingChild || clientApplication)
        return;
    const Next what = next;
    const QString path = nextPath;
    next = Next::Nothing;
    nextPath.clear();

    switch (what) {
    case Next::Nothing:
        return;
    case Next::Dashboard:
        start(dashboardFilePath);
        return;
    case Next::Application:
        if (isStartable(path)) {
            // The file that was checked is the one that runs, whatever links led to it.
            start(QFileInfo(path).canonicalFilePath());
        } else {
            qWarning() << "Unable to start App: " << path
                       << ", can't find the application executable";
            start(dashboardFilePath);
        }
        return;
    }
}

bool LauncherServer::isStartable(const QString& path) const
{
    // Only a program of this installation: a regular file inside the
    // "Applications" tree once every link and ".." is resolved, executable
    // by its owner, and not the launcher itself.
    const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    const QFileInfo target(canonical);
    return target.isFile() && target.permission(QFile::ExeOwner)
        && canonical.startsWith(applicationsDir + QLatin1Char('/')) && canonical != ownProgramPath;
}

void LauncherServer::start(QString path)
{
    qInfo() << "-------------------------------------------------------";
    const QString directory = QFileInfo(path).absolutePath();
    qInfo() << "applicationDir" << directory;
    QDir::setCurrent(directory);
    applicationName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    qInfo() << "Launching" << applicationName;

    ChildProcess* child = new ChildProcess(this);
    child->setProgram(QStringLiteral("./") + applicationName);
    // Also named for the child itself: should the directory be gone, the
    // start fails rather than running a program of that name elsewhere.
    child->setWorkingDirectory(directory);
    connectChild(child);
    clientApplication = child;
    childIsDashboard = path == dashboardFilePath;
    childRunTime.start();
    child->start(QIODevice::ReadWrite);
}

void LauncherServer::connectChild(QProcess* child)
{
    connect(child, &QProcess::errorOccurred, this, &LauncherServer::onClientError);
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &LauncherServer::onClientFinished);
    connect(child, &QProcess::readyReadStandardOutput, this,
            &LauncherServer::readClientStandardOutput);
    connect(child, &QProcess::readyReadStandardError, this,
            &LauncherServer::readClientStandardError);
}

void LauncherServer::stop()
{
    if (clientApplication) {
        QProcess* child = clientApplication;
        clientApplication = nullptr;
        qDebug() << "Stopping" << applicationName;
        // Its end and failures no longer reach the server; its last words are
        // still copied.
        disconnect(child, &QProcess::errorOccurred, this, nullptr);
        disconnect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                   nullptr);
        if (child->state() == QProcess::NotRunning) {
            endRemainingGroup(child, applicationName);
            child->deleteLater();
        } else {
            stoppingChild = child;
            stoppingName = applicationName;
            connect(child, &QProcess::stateChanged, this,
                    &LauncherServer::onStoppingChildStateChanged);
            qDebug() << "Sending SIGTERM";
            stopPhase = StopPhase::Terminating;
            static_cast<ChildProcess*>(child)->signalGroup(SIGTERM);
            stopTimer->start(StopWaitMs);
        }
    }
    closeLocalSocket();
}

void LauncherServer::onStopTimeout()
{
    if (!stoppingChild)
        return;
    if (stopPhase == StopPhase::Terminating) {
        qWarning() << stoppingName << "not terminating properly. Sending SIGKILL";
        stopPhase = StopPhase::Killing;
        static_cast<ChildProcess*>(stoppingChild)->signalGroup(SIGKILL);
        stopTimer->start(StopWaitMs);
        return;
    }
    qWarning() << stoppingName << "did not respond to SIGKILL, abandoning sinking ship";
    // Deleting a QProcess whose child still runs would block in its
    // destructor: the object stays until the child ends after all.
    QProcess* abandoned = stoppingChild;
    stoppingChild = nullptr;
    stopPhase = StopPhase::Idle;
    disconnect(abandoned, nullptr, this, nullptr);
    connect(abandoned, &QProcess::stateChanged, abandoned,
            [abandoned](QProcess::ProcessState state) {
                if (state == QProcess::NotRunning)
                    abandoned->deleteLater();
            });
    stopEnded();
}

void LauncherServer::onStoppingChildStateChanged(QProcess::ProcessState state)
{
    if (state != QProcess::NotRunning || sender() != stoppingChild)
        return;
    stopTimer->stop();
    QProcess* stopped = stoppingChild;
    stoppingChild = nullptr;
    stopPhase = StopPhase::Idle;
    copyOutput(stopped, QProcess::StandardOutput);
    copyOutput(stopped, QProcess::StandardError);
    endRemainingGroup(stopped, stoppingName);
    disconnect(stopped, nullptr, this, nullptr);
    stopped->deleteLater();
    stopEnded();
}

void LauncherServer::stopEnded()
{
    if (shuttingDown) {
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    startNext();
}

void LauncherServer::closeLocalSocket()
{
    if (!localSocket)
        return;
    disconnect(localSocket, &QLocalSocket::readyRead, this, &LauncherServer::read);
    localSocket->disconnectFromServer();
    localSocket->deleteLater();
    localSocket = nullptr;
}

void LauncherServer::onNewClientConnection()
{
    // One connection at a time: the newest one wins.
    while (server->hasPendingConnections()) {
        closeLocalSocket();
        localSocket = server->nextPendingConnection();
        connect(localSocket, &QLocalSocket::readyRead, this, &LauncherServer::read);
    }
}

void LauncherServer::read()
{
    // Everything buffered is handled now, since data left behind raises no
    // further readyRead(); a message that stops the child also closes this
    // socket, and what it still holds is then dropped.
    QLocalSocket* socket = localSocket;
    while (socket && socket == localSocket && socket->bytesAvailable() > 0) {
        const LauncherMessage message(SocketText::takeOne(socket));
        qDebug() << "Message read:" << message.getMessage();
        const QString command = message.getCommand();
        if (command == HeartbeatCommand) {
            const qint64 responseMs = heartbeatTime.isValid() ? heartbeatTime.elapsed() : 0;
            qDebug() << "Heartbeat response time is:" << responseMs << "milliseconds";
            watchdogReceived = true;
        } else if (command == AppStartCommand) {
            startApplication(message.getData());
        } else if (command == AppCloseCommand) {
            startDashboardApp();
        } else if (command == UserLoginCommand) {
            const QString user = message.getData();
            const int bytes = user.toUtf8().size();
            if (bytes <= MaxUserNameBytes)
                currentUser = user;
            else
                qWarning() << "User name of" << bytes << "bytes refused, at most"
                           << MaxUserNameBytes;
        } else if (command == UserLogOutCommand) {
            currentUser.clear();
        } else if (command == UserGetCurrentCommand) {
            sendMessage(LauncherMessage(UserLoggedInIsCommand, currentUser).getMessage());
        } else {
            qWarning() << "Unrecognized message read:" << message.getMessage();
        }
    }
}

void LauncherServer::onClientFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit)
        qWarning() << applicationName << " Crashed";
    else if (exitCode != 0)
        qInfo() << applicationName << " Exited with exit code: " << exitCode;
    else
        qDebug() << applicationName << " Exited normally";
    childEnded();
}

void LauncherServer::onClientError(QProcess::ProcessError error)
{
    qWarning() << applicationName << " Failed with error: " << error;
    if (error == QProcess::FailedToStart || error == QProcess::Crashed) {
        // The child is gone already (Qt reports a crash before its end):
        // there is nothing left to signal.
        childEnded();
    } else {
        startDashboardApp();
    }
}

void LauncherServer::childEnded()
{
    const bool wasDashboard = childIsDashboard;
    const qint64 ranMs = childRunTime.elapsed();
    dropChild();
    if (!wasDashboard) {
        startDashboardApp();
        return;
    }
    // A dashboard that cannot start or dies at once is not started again in
    // a tight loop.
    const int pauseMs = dashboardBackoff.pauseAfterRun(ranMs);
    if (pauseMs == 0) {
        startDashboardApp();
        return;
    }
    qInfo() << "Starting" << applicationName << "again in" << pauseMs << "milliseconds";
    replaceNext(Next::Dashboard);
    restartTimer->start(pauseMs);
}

// What the ended child forked goes with it: the next program never starts
// beside a helper of the previous one. Those of a stopped child had SIGTERM
// with it; what still stands now is killed.
void LauncherServer::endRemainingGroup(QProcess* child, const QString& name)
{
    if (static_cast<ChildProcess*>(child)->signalGroup(SIGKILL))
        qDebug() << "Killed what" << name << "left running";
}

void LauncherServer::dropChild()
{
    if (clientApplication) {
        qDebug() << "Stopping" << applicationName;
        endRemainingGroup(clientApplication, applicationName);
        disconnect(clientApplication, nullptr, this, nullptr);
        clientApplication->deleteLater();
        clientApplication = nullptr;
    }
    closeLocalSocket();
}

void LauncherServer::sendHeartbeat()
{
    if (!watchdogReceived)
        qWarning() << "Missing heartbeat reply from " << applicationName;
    heartbeatTime.start();
    watchdogReceived = false;
    sendMessage(LauncherMessage(HeartbeatCommand, QString()).getMessage());
}

void LauncherServer::sendMessage(QString text)
{
    if (localSocket && localSocket->isOpen()
        && localSocket->state() == QLocalSocket::ConnectedState) {
        const QByteArray bytes = text.toUtf8();
        if (localSocket->bytesToWrite() + bytes.size() > MaxUnsentReplyBytes) {
            qWarning() << "KRLauncherServer; the client leaves" << localSocket->bytesToWrite()
                       << "bytes unread, more than" << MaxUnsentReplyBytes << ". Disconnecting it.";
            localSocket->abort();
            closeLocalSocket();
            return;
        }
        localSocket->write(bytes);
        localSocket->flush();
        return;
    }
    qWarning() << "KRLauncherServer; Couldn't send the message:" << text.toUtf8()
               << ". Local socket not open.";
}

QProcess* LauncherServer::outputSender()
{
    QProcess* child = qobject_cast<QProcess*>(sender());
    return child ? child : clientApplication;
}

void LauncherServer::readClientStandardOutput()
{
    copyOutput(outputSender(), QProcess::StandardOutput);
}

void LauncherServer::readClientStandardError()
{
    copyOutput(outputSender(), QProcess::StandardError);
}

void LauncherServer::copyOutput(QProcess* child, QProcess::ProcessChannel channel)
{
    if (!child)
        return;
    if (channel == QProcess::StandardOutput)
        writeAll(stdout, child->readAllStandardOutput());
    else
        writeAll(stderr, child->readAllStandardError());
}

void LauncherServer::cleanup()
{
    if (shuttingDown)
        return;
    qInfo() << "KRLauncherServer cleanup received";
    shuttingDown = true;
    replaceNext(Next::Nothing);
    stop();
    if (!stoppingChild)
        stopEnded();
}
