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
}

void ChildProcess::setupChildProcess()
{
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
