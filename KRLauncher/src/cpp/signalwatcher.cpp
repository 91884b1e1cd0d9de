#include "signalwatcher.h"

#include <QDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Read by the signal handler: plain values set before any handler is installed.
volatile int signalWriteFd = -1;
volatile pid_t watchingPid = 0;
} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
}

SignalWatcher::~SignalWatcher()
{
    signalWriteFd = -1;
    for (const int fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SignalWatcher::watch(std::initializer_list<int> signalNumbers)
{
    if (pipeFds[0] < 0) {
        // Both ends close on exec and never block: a full pipe only loses a
        // repeat of a signal already waiting to be read.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning() << "SignalWatcher: cannot make a pipe:" << std::strerror(errno);
            return false;
        }
        watchingPid = ::getpid();
        signalWriteFd = pipeFds[1];
        notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    }
    for (const int signalNumber : signalNumbers) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &SignalWatcher::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            qWarning() << "SignalWatcher: cannot catch signal" << signalNumber << ":"
                       << std::strerror(errno);
            return false;
        }
    }
    return true;
}

void SignalWatcher::onSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (::getpid() != watchingPid) {
        // A child between fork and exec still runs this handler: it must end
        // as the signal's default would make it, not speak for its parent.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    } else if (signalWriteFd >= 0) {
        const char byte = char(signalNumber);
        const ssize_t written = ::write(signalWriteFd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

void SignalWatcher::readPipe()
{
    char bytes[16];
    ssize_t count;
    while ((count = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
    }
}
