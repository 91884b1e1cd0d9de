#include "machinestop.h"

#include "system/hostseam.h"
#include "system/myassert.h"

#include <QByteArray>
#include <QDebug>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* ExportPath = "/sys/class/gpio/export";
constexpr const char* SourceName = "src/cpp/machinestop";
// The line reads '0' while the button pulls it low (pressed), '1' released.
constexpr char ValuePressed = '0';
constexpr char ValueReleased = '1';
constexpr size_t ValueReadBytes = 3;

// The line's own sysfs file ("direction", "value") under the device root.
// Built as a string: under a device root the path has no fixed length.
QByteArray gpioFilePath(const char* file)
{
    return HostSeam::devicePath(QStringLiteral("/sys/class/gpio/gpio%1/%2")
                                    .arg(MachineStop::StopButtonGpio)
                                    .arg(QLatin1String(file)))
        .toUtf8();
}

// open() on a path the device root refused (empty) fails like a missing file.
int openPath(const QByteArray& path, int flags)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t writeText(int fd, const QByteArray& text)
{
    ssize_t written;
    do {
        written = ::write(fd, text.constData(), static_cast<size_t>(text.size()));
    } while (written < 0 && errno == EINTR);
    return written;
}
} // namespace

MachineStop::MachineStop(QObject* parent)
    : QObject(parent)
{
    initialized = false;
    stopButtonState = STOP_BUTTON_NOT_PRESSED;
    // The line's value file is read four times a second; its path never changes.
    valuePath = gpioFilePath("value");

    const QByteArray number = QByteArray::number(StopButtonGpio);
    const int exportFd
        = openPath(HostSeam::devicePath(QLatin1String(ExportPath)).toUtf8(), O_WRONLY);
    if (exportFd < 0) {
        qWarning() << "Not able to get GPIO for Machine Stop";
    } else {
        // An already exported line refuses the write; the line works all the same.
        if (writeText(exportFd, number) != number.size())
            qWarning() << "BGP_STOPBUTTON_GPIO_NUM already exported";
        ::close(exportFd);
    }

    const QByteArray input("in");
    const int directionFd = openPath(gpioFilePath("direction"), O_WRONLY);
    if (directionFd < 0 || writeText(directionFd, input) != input.size())
        qWarning() << "Not able to set GPIO direction for Machine Stop";
    if (directionFd >= 0)
        ::close(directionFd);

    initialized = true;

    pollTimer = new QTimer(this);
    connect(pollTimer, SIGNAL(timeout()), this, SLOT(poll()));
    checkButtonState();
    pollTimer->start(PollIntervalMs);
}

MachineStop::STOPBUTTON_STATE MachineStop::checkButtonState()
{
    if (!initialized)
        myAssertFunc(SourceName, __LINE__);

    bool pressed = true;
    const int fd = openPath(valuePath, O_RDONLY);
    if (fd < 0) {
        qWarning() << "Failed to read stop button gpio fd";
    } else {
        char value[ValueReadBytes] = {};
        ssize_t got;
        do {
            got = ::read(fd, value, sizeof(value));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            qWarning() << "Failed to read stop button gpio pin";
        ::close(fd);

        if (got > 0 && value[0] == ValueReleased) {
            pressed = false;
        } else if (got > 0 && value[0] == ValuePressed) {
            pressed = true;
        } else {
            qWarning() << "Error reading stop button";
        }
    }

    if (!pressed) {
        stopButtonState = STOP_BUTTON_NOT_PRESSED;
    } else if (stopButtonState == STOP_BUTTON_NOT_PRESSED) {
        stopButtonState = STOP_BUTTON_PRESSED;
        emit stopPressed();
    }
    return stopButtonState;
}

void MachineStop::poll()
{
    checkButtonState();
}
