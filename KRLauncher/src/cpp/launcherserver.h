#pragma once

#include "restartbackoff.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

class QCoreApplication;

// The core of the launcher daemon: runs one child program at a time (the
// dashboard, or the application the running program names), serves the
// launcher protocol on one local socket, exchanges a heartbeat with the
// running program and copies the child's output to its own. Stopping a child
// never blocks: the stop is driven by the child's end and by timers, and the
// next program starts once the stop has ended. Lives in the launcher's one
// thread for the whole life of the process.
class LauncherServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeartbeatPeriodMs = 10000;
    static constexpr int StopWaitMs = 10000; // after SIGTERM, then again after SIGKILL
    // A user's key; a longer "userLogin" is refused (bytes of UTF-8).
    static constexpr int MaxUserNameBytes = 256;
    // Replies a client has left unread; a client that passes this is
    // disconnected, so one that asks without reading cannot grow the launcher.
    static constexpr qint64 MaxUnsentReplyBytes = 64 * 1024;

    // Listens, starts the heartbeat, finds the dashboard and starts it. A
    // failure to listen or a missing dashboard ends the process (fatal).
    LauncherServer(QCoreApplication* application, QString serverId, QObject* parent = nullptr);

public slots:
    void onNewClientConnection();
    void onClientFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onClientError(QProcess::ProcessError error);
    void read();
    void readClientStandardOutput();
    void readClientStandardError();
    void sendHeartbeat();
    // Shutdown: stops the child, starts nothing more, then quits the event loop.
    void cleanup();

private slots:
    void onStopTimeout();
    void onStoppingChildStateChanged(QProcess::ProcessState state);
    void startNext();

private:
    // What starts once no child runs any more.
    enum class Next { Nothing, Dashboard, Application };
    enum class StopPhase { Idle, Terminating, Killing };

    void listen();
    void findDashboardApp();
    void startDashboardApp();
    void startApplication(QString path);
    void start(QString path);
    void stop();
    void closeLocalSocket();
    void sendMessage(QString text);

    void replaceNext(Next what, const QString& path = QString());
    void childEnded();
    void dropChild();
    void endRemainingGroup(QProcess* child, const QString& name);
    void stopEnded();
    bool isStartable(const QString& path) const;
    void copyOutput(QProcess* child, QProcess::ProcessChannel channel);
    QProcess* outputSender();
    void connectChild(QProcess* child);

    QLocalServer* server = nullptr;
    QLocalSocket* localSocket = nullptr;
    QString serverId;
    QString dashboardFilePath;
    QString applicationName;
    QProcess* clientApplication = nullptr;
    QString currentUser;
    QTimer* heartbeatTimer = nullptr;
    QElapsedTimer heartbeatTime; // monotonic: when the last heartbeat was sent
    bool watchdogReceived = true;

    QCoreApplication* application;
    // Canonical paths an application is checked against.
    QString applicationsDir;
    QString ownProgramPath;

    // The child being stopped (no longer clientApplication), with its timer.
    QProcess* stoppingChild = nullptr;
    QString stoppingName;
    StopPhase stopPhase = StopPhase::Idle;
    QTimer* stopTimer = nullptr;

    Next next = Next::Nothing;
    QString nextPath;
    bool shuttingDown = false;

    bool childIsDashboard = false;
    QElapsedTimer childRunTime;
    RestartBackoff dashboardBackoff;
    QTimer* restartTimer = nullptr; // the pause before the dashboard starts again
};
