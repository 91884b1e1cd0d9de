#include "toolrun.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace ToolRun {

Outcome run(const QString& program, const QStringList& arguments, int timeoutMs,
            const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"),
                  QStringList { QStringLiteral("-c"),
                                QStringLiteral("ulimit -c 0; exec \"$0\" \"$@\""), program }
                      + arguments);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop,
                     [&loop](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             loop.quit();
                     });
    timeout.start(timeoutMs);
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    Outcome outcome;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        outcome.standardError = process.readAllStandardError();
        return outcome;
    }
    outcome.finished = true;
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process.exitCode();
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

} // namespace ToolRun
