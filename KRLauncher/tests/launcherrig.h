#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

// One installation with the real KRLauncher for a launcher test: the program
// copied to "<root>/home/root/Applications/KRLauncher/KRLauncher" under a
// directory of the test's device root, the stand-in program installed as the
// dashboard and as applications, and the launcher run in a TMPDIR of its own
// with its standard output and error collected. Everything still running is
// killed when the rig goes.
class LauncherRig
{
public:
    static constexpr int WaitMs = 30000; // generous: the machine may be busy

    // One start of a stand-in, as it recorded it.
    struct Start
    {
        qint64 pid = 0;
        qint64 parentPid = 0;
        QString workingDirectory;
        QString argv0;
        QString messagePattern;
        qint64 monotonicMs = 0;
    };

    // `applicationsName`: the name of the directory that holds the programs.
    explicit LauncherRig(const QString& name,
                         const QString& applicationsName = QStringLiteral("Applications"));
    ~LauncherRig();
    LauncherRig(const LauncherRig&) = delete;
    LauncherRig& operator=(const LauncherRig&) = delete;

    QString root() const { return rootDir; }
    QString applicationsDir() const { return rootDir + QStringLiteral("/home/root/") + appsName; }
    QString launcherPath() const
    {
        return applicationsDir() + QStringLiteral("/KRLauncher/KRLauncher");
    }
    QString dashboardPath() const
    {
        return applicationsDir() + QStringLiteral("/kr_dashboard_gui/kr_dashboard_gui");
    }
    QString socketPath() const { return tmpDir + QStringLiteral("/KRLauncher"); }

    // Installs the stand-in at `path` (made executable) with its actions.
    bool installStandIn(const QString& path, const QStringList& actions);
    bool installDashboard(const QStringList& actions = { QStringLiteral("idle") });
    // "<Applications>/<name>/<name>"; returns its path (empty on failure).
    QString installApplication(const QString& name, const QStringList& actions);
    bool copyLauncher();

    // The launcher's environment: this process's, TMPDIR pointing at the
    // rig's own and ZKDEBUG 3 unless changed.
    QProcessEnvironment environment;
    bool start();
    qint64 launcherPid() const { return launcher.processId(); }
    bool waitForExit(int timeoutMs = WaitMs);
    bool crashed() const { return launcher.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return launcher.exitCode(); }
    void signalLauncher(int signalNumber);

    QString errorText();
    QString outputText();
    QStringList logLines();
    // True when a line of the launcher's standard error matches `pattern`.
    bool hasLine(const QRegularExpression& pattern);
    // Lines of the launcher's standard error that contain `part`.
    int count(const QString& part);
    bool waitForLog(const QString& part, int times = 1, int timeoutMs = WaitMs);
    bool waitForOutput(const QString& part, int timeoutMs = WaitMs);

    // Starts recorded by the stand-in installed in `programDir`.
    QVector<Start> starts(const QString& programDir) const;
    QStringList received(const QString& programDir) const;
    // The pids of the grandchildren the stand-in in `programDir` forked.
    QVector<qint64> grandchildren(const QString& programDir) const;
    bool waitForStarts(const QString& programDir, int times, int timeoutMs = WaitMs);
    QString dashboardDir() const { return applicationsDir() + QStringLiteral("/kr_dashboard_gui"); }

    // A client connected to the launcher's socket; the rig owns it.
    QLocalSocket* connectClient();
    // Sends `text` in one write and waits until the launcher has read it
    // (its "Message read:" line; ZKDEBUG must show debug lines). The protocol
    // has no delimiter: texts sent without waiting may arrive as one.
    bool send(QLocalSocket* socket, const QByteArray& text);
    // Waits for the launcher's next message on `socket` other than its
    // heartbeat, which may come at any time in a slow run.
    static QByteArray receive(QLocalSocket* socket, int timeoutMs = WaitMs);
    // Sends "userGetCurrent" and waits for the answer: once it arrives, the
    // launcher has handled everything it was sent before.
    QByteArray roundTrip(QLocalSocket* socket);

    // True once no process has the pid any more (not even a zombie). An
    // orphan of a killed launcher comes to this process, which reaps it.
    static bool processGone(qint64 pid);
    static bool waitForProcessGone(qint64 pid, int timeoutMs = WaitMs);

private:
    void collect();

    QString rootDir;
    QString appsName;
    QString tmpDir;
    QProcess launcher;
    QByteArray standardOutput;
    QByteArray standardError;
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    QStringList programDirs;
};
