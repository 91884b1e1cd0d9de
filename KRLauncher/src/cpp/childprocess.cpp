#include "childprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// The signals the launcher catches; its handlers must not survive in a child.
constexpr int CaughtSignals[] = { SIGQUIT, SIGINT, SIGTERM, SIGHUP };
constexpr int ParentDeathSignal = SIGTERM;
// The child's status when the launcher died before the child could ask for
// the parent-death signal.
constexpr int OrphanedStatus = 127;
} // namespace

ChildProcess::ChildProcess(QObject* parent)
    : QProcess(parent)
    , launcherPid(::getpid())
{
    // The child has made its group by the time it runs its program.
    connect(this, &QProcess::started, this, [this] { group = pid_t(processId()); });
}

bool ChildProcess::signalGroup(int signalNumber)
{
    if (group > 0)
        return ::kill(-group, signalNumber) == 0;
    const pid_t pid = pid_t(processId());
    return pid > 0 && ::kill(pid, signalNumber) == 0;
}

void ChildProcess::setupChildProcess()
{
    // The leader of a group of its own: stopping it reaches its children too.
    ::setsid();
    for (const int signalNumber : CaughtSignals)
        ::signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, ParentDeathSignal);
    // The launcher may have died before the request above was made.
    if (::getppid() != launcherPid)
        ::_exit(OrphanedStatus);
}
