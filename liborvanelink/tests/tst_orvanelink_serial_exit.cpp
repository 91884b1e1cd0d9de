#include "facadefixture.h"
#include "servicelayer.h"
#include "systemeventservice.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// A control-system application leaves main() while its link to the
// microcontroller runs; programs never delete the facade. The serial read
// thread and the service thread must stop with the application object: a
// thread that logs once the process tears down Qt's logging reads freed
// memory. Not a QtTest program:
// what it checks happens after main() has returned. A handler that runs
// after main() lingers there and takes the microcontroller away, which makes
// a read thread still reading log at once, every time.
namespace {

constexpr int ThreadEndWaitMs = 2000;
const QString ReadThreadName = QStringLiteral("SerialRead");
const QString ReadThreadLogPrefix = QStringLiteral("Serial_port_read_thread_c");

QMutex loggedMutex;

QStringList& loggedAfterApplication()
{
    static QStringList messages;
    return messages;
}

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMutexLocker locker(&loggedMutex);
    loggedAfterApplication().append(text);
}

bool readThreadLogged()
{
    QMutexLocker locker(&loggedMutex);
    for (const QString& text : loggedAfterApplication()) {
        if (text.startsWith(ReadThreadLogPrefix))
            return true;
    }
    return false;
}

bool readThreadRuns()
{
    return TestEnv::threads().values().contains(ReadThreadName);
}

// Closes this process's pseudo-terminal masters: the simulated
// microcontroller's end of the tty goes, and a read on the other end fails.
void closePseudoTerminalMasters()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (TestEnv::linkText(qPrintable(fds.filePath(fd))) == "/dev/ptmx")
            ::close(fd.toInt());
    }
}

int fail(const char* what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

// Runs after main() has returned and the application object is gone.
void lingerAfterMain()
{
    // The service thread ended and took its layer with it (the layer would
    // log the link's failure once the microcontroller goes).
    if (ServiceLayer::liveCount() != 0)
        std::_Exit(fail("the service thread runs on after the application object"));
    closePseudoTerminalMasters();
    // QThread::wait() returns once Qt is done with a thread; the kernel's
    // task may stay a moment longer. A read thread still reading logs the
    // failed read within moments.
    for (int waitedMs = 0; waitedMs < ThreadEndWaitMs; waitedMs += 10) {
        if (readThreadLogged())
            std::_Exit(fail("the serial read thread logged after the application object"));
        if (!readThreadRuns()) {
            std::printf("PASS: the serial read thread ended with the application object\n");
            std::fflush(stdout);
            return;
        }
        QThread::msleep(10);
    }
    std::_Exit(fail("the serial read thread runs on after the application object"));
}

} // namespace

int main(int argc, char* argv[])
{
    {
        QCoreApplication app(argc, argv);
        // Left for the process's end, as a program's objects are: the
        // simulated microcontroller keeps its end of the tty until then.
        auto* fixture = new FacadeFixture;
        if (!fixture->install(QStringLiteral("controlapp")) || !fixture->startPeers())
            return fail("the fixture did not start");
        fixture->construct();
        Tag* state = fixture->tag(QStringLiteral("systemEventServiceState"));
        if (!QTest::qWaitFor(
                [state] { return state->getValue().toInt() == int(SystemEventService::SELECTED); },
                FacadeFixture::WaitMs))
            return fail("the link to the microcontroller did not come up");
        if (!readThreadRuns())
            return fail("no thread named SerialRead");
        if (ServiceLayer::liveCount() != 1)
            return fail("the facade's service layer is not counted");
        // The simulator stays, as it was in main's thread, but runs no more.
        fixture->simulatorThread.stop();
        fixture->stopLogCapture();
        qInstallMessageHandler(&recordMessage); // what is logged while the application goes
    }
    std::atexit(&lingerAfterMain);
    return 0;
}
