#pragma once

#include <QProcess>

#include <sys/types.h>

// The launcher's child process: a QProcess whose child, between fork and
// exec, takes back the default signal handling and mask, asks for SIGTERM
// when the launcher dies, so no program outlives the launcher even when the
// launcher is killed or aborts, and starts a session (and process group) of
// its own, so that whatever it forks can be signalled with it. Lives in the
// launcher's one thread.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);

    // Sends `signalNumber` to the child's whole process group; to the child
    // alone while it has not made its group yet. False when nothing was
    // signalled (no child, or nothing left of its group).
    bool signalGroup(int signalNumber);

protected:
    // Runs in the forked child: async-signal-safe calls only.
    void setupChildProcess() override;

private:
    pid_t launcherPid;
    // The child's process group (its pid), known once it runs; it stays
    // valid after the child's end for as long as anything it forked lives.
    pid_t group = 0;
};
