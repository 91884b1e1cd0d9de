#include "bootloadersim.h"

#include "gpiofollower.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int ReadChunk = 4096;
constexpr int SlaveNameSize = 128;

BootloaderConfig engineConfig(const BootloaderSim::Options& options)
{
    BootloaderConfig config = options.config;
    config.timed = options.timing;
    return config;
}
} // namespace

BootloaderSim::BootloaderSim(const Options& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , chipModel(options.kind, options.protection)
    , engine(&chipModel, engineConfig(options))
{
    engine.onLog = [this](const QString& line) { emit logged(line); };
}

BootloaderSim::~BootloaderSim()
{
    closeAll();
}

QString BootloaderSim::devicePath(const QString& systemPath)
{
    const QString variable = QString::fromLocal8Bit(qgetenv("ORVANE_DEVICE_ROOT"));
    const QString root = QDir::cleanPath(variable);
    const QString clean = QDir::cleanPath(systemPath);
    if (variable.isEmpty() || root == QLatin1String("/") || !clean.startsWith(QLatin1Char('/'))
        || clean.startsWith(QLatin1String("/..")))
        return QString();
    return root + clean;
}

bool BootloaderSim::start(QString* error)
{
    QString ignored;
    QString& message = error ? *error : ignored;
    linkPath = devicePath(options.portPath);
    if (linkPath.isEmpty()) {
        message = QStringLiteral("no usable device root (ORVANE_DEVICE_ROOT) for %1")
                      .arg(options.portPath);
        return false;
    }

    masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[SlaveNameSize] = {};
    if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0
        || ::ptsname_r(masterFd, name, sizeof(name)) != 0) {
        message = QStringLiteral("cannot open a pseudo-terminal: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno)));
        closeAll();
        return false;
    }
    slaveName = QFile::decodeName(name);
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw = {};
    if (slaveFd < 0 || ::tcgetattr(slaveFd, &raw) != 0) {
        message = QStringLiteral("cannot open %1").arg(slaveName);
        closeAll();
        return false;
    }
    // Raw from the start: no echo of the replies before a client sets its mode.
    ::cfmakeraw(&raw);
    ::tcsetattr(slaveFd, TCSANOW, &raw);

    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QFile::remove(linkPath);
    if (!QFile::link(slaveName, linkPath)) {
        message = QStringLiteral("cannot link %1 to %2").arg(linkPath, slaveName);
        closeAll();
        return false;
    }

    if (options.resetPin != 0 && options.bootPin != 0) {
        const QString gpioDirectory = devicePath(QLatin1String(GpioPath));
        gpio = new GpioFollower(gpioDirectory, options.resetPin, options.bootPin, this);
        if (!gpio->start(&message)) {
            closeAll();
            return false;
        }
        connect(gpio, &GpioFollower::resetAsserted, this, &BootloaderSim::onResetAsserted);
        connect(gpio, &GpioFollower::resetReleased, this, &BootloaderSim::onResetReleased);
        // Wired to the programmer, the board starts its application.
        engine.restart(false, QStringLiteral("POWER"));
    }

    // Replies leave at times finer than a millisecond (a byte takes 95 us),
    // so a timer descriptor wakes the event loop, not a QTimer.
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd < 0) {
        message = QStringLiteral("cannot create a timer: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno)));
        closeAll();
        return false;
    }
    timerNotifier = new QSocketNotifier(timerFd, QSocketNotifier::Read, this);
    connect(timerNotifier, &QSocketNotifier::activated, this, &BootloaderSim::onTimer);

    readNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &BootloaderSim::onReadable);
    writeNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &BootloaderSim::onWritable);
    return true;
}

void BootloaderSim::closeAll()
{
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    delete timerNotifier;
    timerNotifier = nullptr;
    if (timerFd >= 0)
        ::close(timerFd);
    timerFd = -1;
    if (!linkPath.isEmpty() && QFileInfo(linkPath).isSymLink())
        QFile::remove(linkPath);
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (masterFd >= 0)
        ::close(masterFd);
    slaveFd = -1;
    masterFd = -1;
}

bool BootloaderSim::writeDump(const QString& path) const
{
    QFile file(path);
    const QByteArray flash = chipModel.flash();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(flash) == flash.size();
}

qint64 BootloaderSim::nowNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void BootloaderSim::onReadable()
{
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t n = ::read(masterFd, buffer, sizeof(buffer));
        if (n > 0) {
            // The host's bytes follow each other on the line from the moment
            // they are here, or from when the line is free.
            const qint64 now = nowNs();
            for (ssize_t i = 0; i < n; ++i) {
                rxFreeNs = qMax(rxFreeNs, now) + byteNs();
                arrivals.append(rxFreeNs);
            }
            input.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            readNotifier->setEnabled(false); // the line is gone; nothing more will come
        break;
    }
    pump();
}

void BootloaderSim::onTimer()
{
    quint64 expirations = 0;
    while (::read(timerFd, &expirations, sizeof(expirations)) < 0 && errno == EINTR) { }
    pump();
}

void BootloaderSim::pump()
{
    for (;;) {
        const qint64 now = nowNs();
        while (!pending.isEmpty() && pending.first().atNs <= now) {
            const Outgoing out = pending.takeFirst();
            // The chip samples its boot-mode line before it answers, so a
            // host that changes the line once it has the answer does not
            // race it.
            const bool bootloader = out.systemReset ? bootloaderAfterReset() : true;
            send(out.bytes);
            if (out.endsBusy)
                busy = false;
            if (out.systemReset)
                restartEngine(bootloader, QStringLiteral("SYSTEM"));
        }
        if (busy || input.isEmpty())
            break;
        // The engine works at once; only its replies wait for the line.
        const quint8 byte = quint8(input.at(0));
        const qint64 arrival = arrivals.first();
        input.remove(0, 1);
        arrivals.removeFirst();
        feed(byte, arrival);
    }
    armTimer();
}

void BootloaderSim::feed(quint8 byte, qint64 arrivalNs)
{
    // A boot loader that is still starting has not set up its USART yet.
    if (arrivalNs < listenFromNs)
        return;
    const BootloaderEngine::Reply reply = engine.feed(byte);
    if (reply.later.isEmpty() && reply.laterDelayMs <= 0 && reply.busyNs <= 0
        && reply.systemReset) {
        // One piece: the boot-mode line is sampled before its first byte goes.
        busy = true;
        schedule(arrivalNs, reply.now, true, true);
        return;
    }
    if (!reply.now.isEmpty())
        schedule(arrivalNs, reply.now, false, false);
    if (reply.later.isEmpty() && !reply.systemReset)
        return;
    // A busy chip (erasing, writing, restarting) takes nothing in until it answers.
    const qint64 delayNs
        = qint64(reply.laterDelayMs) * 1000000LL + (options.timing ? reply.busyNs : 0);
    busy = true;
    schedule(arrivalNs + delayNs, reply.later, reply.systemReset, true);
}

void BootloaderSim::schedule(qint64 readyNs, const QByteArray& bytes, bool systemReset,
                             bool endsBusy)
{
    const qint64 start = qMax(readyNs, txFreeNs);
    txFreeNs = start + bytes.size() * byteNs();
    pending.append({ txFreeNs, bytes, systemReset, endsBusy });
}

void BootloaderSim::armTimer()
{
    if (timerFd < 0)
        return;
    itimerspec when = {};
    if (!pending.isEmpty()) {
        // Absolute, never zero (zero would disarm); a time already past fires at once.
        const qint64 at = qMax<qint64>(pending.first().atNs, 1);
        when.it_value.tv_sec = time_t(at / 1000000000LL);
        when.it_value.tv_nsec = long(at % 1000000000LL);
    }
    ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void BootloaderSim::dropPending()
{
    busy = false;
    input.clear();
    arrivals.clear();
    output.clear();
    pending.clear();
    armTimer();
}

bool BootloaderSim::bootloaderAfterReset() const
{
    // Unwired, the board keeps its boot loader selected.
    return gpio ? gpio->bootHigh() : true;
}

void BootloaderSim::restartEngine(bool bootloader, const QString& cause)
{
    engine.restart(bootloader, cause);
    listenFromNs = bootloader && options.timing ? nowNs() + chipModel.startupNs() : 0;
}

void BootloaderSim::send(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    output.append(bytes);
    onWritable();
}

void BootloaderSim::onWritable()
{
    while (!output.isEmpty()) {
        const ssize_t n = ::write(masterFd, output.constData(), size_t(output.size()));
        if (n > 0) {
            output.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (writeNotifier)
        writeNotifier->setEnabled(!output.isEmpty());
}

void BootloaderSim::onResetAsserted()
{
    dropPending();
    engine.holdInReset();
}

void BootloaderSim::onResetReleased(bool bootloader)
{
    dropPending();
    restartEngine(bootloader, QStringLiteral("PIN"));
}
