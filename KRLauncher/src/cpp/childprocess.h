#pragma once

#include <QProcess>

#include <sys/types.h>

// The launcher's child process: a QProcess whose child, between fork and
// exec, takes back the default signal handling and mask and asks for SIGTERM
// when the launcher dies, so no program outlives the launcher even when the
// launcher is killed or aborts. Lives in the launcher's one thread.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    // Runs in the forked child: async-signal-safe calls only.
    void setupChildProcess() override;

private:
    pid_t launcherPid;
};
