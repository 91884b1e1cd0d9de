#include "glinkfacadefixture.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <cstdio>

// A control-system application leaves main() while its G-link controller is
// reconnecting to a base unit that has gone. Programs never delete the
// facade, so the G-link threads must end with the application object, before
// the process tears down the network library they use. Not a QtTest program:
// what it checks happens after the application object is gone: no G-link
// thread left, and no timer stopped from another thread on the way.
namespace {

const QString Address = QStringLiteral("127.31.0.3");
constexpr qint64 RemoteId = 0xBEEF;
constexpr int ThreadEndWaitMs = 2000;

// Names of this process's threads whose name starts with "GLink".
QStringList gLinkThreads()
{
    QStringList names;
    for (const QString& name : TestEnv::threads()) {
        if (name.startsWith(QLatin1String("GLink")))
            names.append(name);
    }
    names.sort();
    return names;
}

QStringList& loggedWhileEnding()
{
    static QStringList messages;
    return messages;
}

QMutex loggedMutex;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMutexLocker locker(&loggedMutex);
    loggedWhileEnding().append(text);
}

int fail(const char* what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    {
        QCoreApplication app(argc, argv);
        {
            GLinkFacadeFixture fixture;
            if (!fixture.install({ { QStringLiteral("BUID"), QStringLiteral("4660") } })
                || !fixture.start(Address, true, RemoteId))
                return fail("the fixture did not start");
            fixture.construct();
            if (!QTest::qWaitFor(
                    [&] { return fixture.linkStatus() == GLinkFacadeFixture::Operational; },
                    GLinkFacadeFixture::WaitMs))
                return fail("the G-link did not come up");
            const QStringList running = gLinkThreads();
            if (!running.contains(QLatin1String("GLinkController"))
                || !running.contains(QLatin1String("GLinkTcp")))
                return fail(qPrintable(QStringLiteral("G-link threads not found by name: ")
                                       + running.join(QLatin1Char(' '))));

            fixture.server.reset(); // the base unit goes; the controller reconnects from now on
            QTest::qWait(300);
        }
        qInstallMessageHandler(&recordMessage); // what is logged while the application goes
    }

    // QThread::wait() returns once Qt is done with a thread; the kernel's task
    // may stay a moment longer. A thread left running stays for good.
    QStringList left = gLinkThreads();
    for (int waitedMs = 0; !left.isEmpty() && waitedMs < ThreadEndWaitMs; waitedMs += 10) {
        QThread::msleep(10);
        left = gLinkThreads();
    }
    if (!left.isEmpty())
        return fail(
            qPrintable(QStringLiteral("G-link threads run on after the application object: ")
                       + left.join(QLatin1Char(' '))));
    // Each ended thread's objects are deleted from the main thread, after
    // their timers were stopped in their own thread.
    if (loggedWhileEnding().join(QLatin1Char('\n')).contains(QLatin1String("Timers cannot")))
        return fail("a timer was stopped from another thread");
    std::printf("PASS: the G-link threads ended with the application object\n");
    return 0;
}
