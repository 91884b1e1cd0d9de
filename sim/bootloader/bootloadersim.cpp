#include "bootloadersim.h"

#include "gpiofollower.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int ReadChunk = 4096;
constexpr int SlaveNameSize = 128;
} // namespace

BootloaderSim::BootloaderSim(const Options& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , chipModel(options.kind, options.protection)
    , engine(&chipModel, options.config)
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

void BootloaderSim::onReadable()
{
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t n = ::read(masterFd, buffer, sizeof(buffer));
        if (n > 0) {
            input.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            readNotifier->setEnabled(false); // the line is gone; nothing more will come
        break;
    }
    processInput();
}

void BootloaderSim::processInput()
{
    while (!busy && !input.isEmpty()) {
        const quint8 byte = quint8(input.at(0));
        input.remove(0, 1);
        const BootloaderEngine::Reply reply = engine.feed(byte);
        if (reply.laterDelayMs <= 0 || reply.later.isEmpty()) {
            const bool bootloader = reply.systemReset ? bootloaderAfterReset() : true;
            send(reply.now);
            finishReply(reply.later, reply.systemReset, bootloader);
            continue;
        }
        send(reply.now);
        // A busy chip (erasing, writing) takes nothing in until it answers.
        busy = true;
        const quint64 pending = generation;
        QTimer::singleShot(reply.laterDelayMs, this, [this, reply, pending] {
            if (pending != generation)
                return;
            busy = false;
            finishReply(reply.later, reply.systemReset, bootloaderAfterReset());
            processInput();
        });
        return;
    }
}

bool BootloaderSim::bootloaderAfterReset() const
{
    // Unwired, the board keeps its boot loader selected.
    return gpio ? gpio->bootHigh() : true;
}

void BootloaderSim::finishReply(const QByteArray& later, bool systemReset, bool bootloader)
{
    send(later);
    if (systemReset)
        engine.restart(bootloader, QStringLiteral("SYSTEM"));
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
    ++generation;
    busy = false;
    input.clear();
    output.clear();
    engine.holdInReset();
}

void BootloaderSim::onResetReleased(bool bootloader)
{
    ++generation;
    busy = false;
    input.clear();
    output.clear();
    engine.restart(bootloader, QStringLiteral("PIN"));
}
