#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a client program (McuLoader, stm32flash) to its end while the calling
// thread's event loop keeps running, so an in-process BootloaderSim answers
// it. Core dumps are switched off for the child.
namespace ToolRun {

struct Outcome
{
    bool finished = false; // false: killed after the time-out, or did not start
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

Outcome run(const QString& program, const QStringList& arguments, int timeoutMs,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace ToolRun
