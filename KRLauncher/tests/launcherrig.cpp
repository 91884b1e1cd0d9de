#include "launcherrig.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>

LauncherRig::LauncherRig(const QString& name, const QString& applicationsName)
    : appsName(applicationsName)
{
    // Orphans of a killed launcher come here rather than to the machine's
    // first process, which may never reap them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QString dirName = name;
    dirName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    rootDir = TestEnv::deviceRoot() + QLatin1Char('/') + dirName;
    QDir(rootDir).removeRecursively();
    tmpDir = rootDir + QStringLiteral("/tmp");
    QDir().mkpath(tmpDir);
    QDir().mkpath(applicationsDir());

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmpDir);
    environment.insert(QStringLiteral("ZKDEBUG"), QStringLiteral("3"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    launcher.setWorkingDirectory(rootDir);
    QObject::connect(&launcher, &QProcess::readyReadStandardOutput, [this] { collect(); });
    QObject::connect(&launcher, &QProcess::readyReadStandardError, [this] { collect(); });
}

LauncherRig::~LauncherRig()
{
    if (QTest::currentTestFailed()) {
        std::fprintf(stderr,
                     "--- the launcher's standard error:\n%s--- its standard output:\n%s---\n",
                     errorText().toLocal8Bit().constData(), outputText().toLocal8Bit().constData());
    }
    clients.clear();
    if (launcher.state() != QProcess::NotRunning) {
        launcher.kill();
        launcher.waitForFinished(WaitMs);
    }
    for (const QString& dir : programDirs) {
        QVector<qint64> pids = grandchildren(dir);
        for (const Start& start : starts(dir))
            pids.append(start.pid);
        for (const qint64 pid : pids) {
            if (!processGone(pid)) {
                ::kill(pid_t(pid), SIGKILL);
                waitForProcessGone(pid, 5000);
            }
        }
    }
}

bool LauncherRig::copyLauncher()
{
    const QString target = launcherPath();
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return QFile::copy(QStringLiteral(KRLAUNCHER_PATH), target)
        && QFile::setPermissions(target,
                                 QFile::permissions(target) | QFile::ExeOwner | QFile::ExeUser
                                     | QFile::ExeGroup | QFile::ExeOther);
}

bool LauncherRig::installStandIn(const QString& path, const QStringList& actions)
{
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(STANDIN_PATH), path))
        return false;
    if (!QFile::setPermissions(path,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                   | QFileDevice::ExeOther))
        return false;
    if (!programDirs.contains(dir))
        programDirs.append(dir);
    return TestEnv::writeFile(dir + QStringLiteral("/stand-in.txt"),
                              actions.join(QLatin1Char('\n')).toUtf8() + '\n');
}

bool LauncherRig::installDashboard(const QStringList& actions)
{
    return installStandIn(dashboardPath(), actions);
}

QString LauncherRig::installApplication(const QString& name, const QStringList& actions)
{
    const QString path = applicationsDir() + QLatin1Char('/') + name + QLatin1Char('/') + name;
    return installStandIn(path, actions) ? path : QString();
}

bool LauncherRig::start()
{
    if (!QFileInfo::exists(launcherPath()) && !copyLauncher())
        return false;
    launcher.setProcessEnvironment(environment);
    // No core file when a fatal message aborts the launcher.
    launcher.start(
        QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("ulimit -c 0; exec \"$0\""), launcherPath() });
    return launcher.waitForStarted(WaitMs);
}

bool LauncherRig::waitForExit(int timeoutMs)
{
    const bool ended
        = QTest::qWaitFor([this] { return launcher.state() == QProcess::NotRunning; }, timeoutMs);
    collect();
    return ended;
}

void LauncherRig::signalLauncher(int signalNumber)
{
    if (launcher.processId() > 0)
        ::kill(pid_t(launcher.processId()), signalNumber);
}

void LauncherRig::collect()
{
    standardOutput += launcher.readAllStandardOutput();
    standardError += launcher.readAllStandardError();
}

QString LauncherRig::errorText()
{
    collect();
    return QString::fromLocal8Bit(standardError);
}

QString LauncherRig::outputText()
{
    collect();
    return QString::fromLocal8Bit(standardOutput);
}

QStringList LauncherRig::logLines()
{
    return errorText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool LauncherRig::hasLine(const QRegularExpression& pattern)
{
    for (const QString& line : logLines()) {
        if (line.contains(pattern))
            return true;
    }
    return false;
}

int LauncherRig::count(const QString& part)
{
    int found = 0;
    for (const QString& line : logLines()) {
        if (line.contains(part))
            ++found;
    }
    return found;
}

bool LauncherRig::waitForLog(const QString& part, int times, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count(part) >= times; }, timeoutMs);
}

bool LauncherRig::waitForOutput(const QString& part, int timeoutMs)
{
    return QTest::qWaitFor([&] { return outputText().contains(part); }, timeoutMs);
}

QVector<LauncherRig::Start> LauncherRig::starts(const QString& programDir) const
{
    QVector<Start> list;
    const QByteArray content = TestEnv::readFile(programDir + QStringLiteral("/record.txt"));
    for (const QByteArray& line : content.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() < 7 || fields.at(0) != QLatin1String("start"))
            continue;
        Start start;
        start.pid = fields.at(1).toLongLong();
        start.parentPid = fields.at(2).toLongLong();
        start.workingDirectory = fields.at(3);
        start.argv0 = fields.at(4);
        start.messagePattern = fields.at(5);
        start.monotonicMs = fields.at(6).toLongLong();
        list.append(start);
    }
    return list;
}

QVector<qint64> LauncherRig::grandchildren(const QString& programDir) const
{
    QVector<qint64> pids;
    const QByteArray content = TestEnv::readFile(programDir + QStringLiteral("/record.txt"));
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith("grandchild\t"))
            pids.append(line.mid(11).toLongLong());
    }
    return pids;
}

QStringList LauncherRig::received(const QString& programDir) const
{
    QStringList list;
    const QByteArray content = TestEnv::readFile(programDir + QStringLiteral("/record.txt"));
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith("received\t"))
            list.append(QString::fromUtf8(line.mid(9)));
    }
    return list;
}

bool LauncherRig::waitForStarts(const QString& programDir, int times, int timeoutMs)
{
    return QTest::qWaitFor([&] { return starts(programDir).size() >= times; }, timeoutMs);
}

QLocalSocket* LauncherRig::connectClient()
{
    clients.emplace_back(new QLocalSocket);
    QLocalSocket* socket = clients.back().get();
    socket->connectToServer(socketPath());
    if (!QTest::qWaitFor([socket] { return socket->state() == QLocalSocket::ConnectedState; },
                         WaitMs))
        return nullptr;
    return socket;
}

bool LauncherRig::send(QLocalSocket* socket, const QByteArray& text)
{
    static const QString Read = QStringLiteral("\"Message read: ");
    const int before = count(Read);
    if (!socket || socket->write(text) != text.size())
        return false;
    socket->flush();
    return waitForLog(Read, before + 1);
}

QByteArray LauncherRig::receive(QLocalSocket* socket, int timeoutMs)
{
    if (!socket)
        return QByteArray();
    static const QByteArray Heartbeat("heartbeat");
    QByteArray text;
    (void)QTest::qWaitFor(
        [&] {
            text += socket->readAll();
            // Messages have no delimiter: a heartbeat may sit on either side.
            while (text.startsWith(Heartbeat))
                text.remove(0, Heartbeat.size());
            while (text.endsWith(Heartbeat))
                text.chop(Heartbeat.size());
            return !text.isEmpty();
        },
        timeoutMs);
    return text;
}

QByteArray LauncherRig::roundTrip(QLocalSocket* socket)
{
    if (!send(socket, "userGetCurrent"))
        return QByteArray();
    return receive(socket);
}

bool LauncherRig::processGone(qint64 pid)
{
    if (pid <= 0)
        return true;
    ::waitpid(pid_t(pid), nullptr, WNOHANG);
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool LauncherRig::waitForProcessGone(qint64 pid, int timeoutMs)
{
    return QTest::qWaitFor([pid] { return processGone(pid); }, timeoutMs);
}
