#include "gpiofollower.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

constexpr int ConsistentReadAttempts = 5;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

} // namespace

GpioFollower::GpioFollower(const QString& gpioDirectory, int resetPin, int bootPin, QObject* parent)
    : QObject(parent)
    , directory(gpioDirectory)
    , resetPin(resetPin)
    , bootPin(bootPin)
{
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &GpioFollower::onFileChanged);
}

QString GpioFollower::pinFile(int pin, const char* name) const
{
    return QStringLiteral("%1/gpio%2/%3").arg(directory).arg(pin).arg(QLatin1String(name));
}

bool GpioFollower::start(QString* error)
{
    if (!QDir().mkpath(directory) || !writeAll(directory + QLatin1String("/export"), QByteArray())
        || !writeAll(directory + QLatin1String("/unexport"), QByteArray())) {
        *error = QStringLiteral("cannot lay out %1").arg(directory);
        return false;
    }
    for (int pin : { resetPin, bootPin }) {
        if (!QDir().mkpath(QStringLiteral("%1/gpio%2").arg(directory).arg(pin))
            || !writeAll(pinFile(pin, "direction"), "in\n")
            || !writeAll(pinFile(pin, "value"), "0\n")) {
            *error = QStringLiteral("cannot lay out GPIO %1 under %2").arg(pin).arg(directory);
            return false;
        }
    }
    if (!watcher.addPath(pinFile(resetPin, "value"))) {
        *error = QStringLiteral("cannot watch GPIO %1").arg(resetPin);
        return false;
    }
    return true;
}

bool GpioFollower::driven(int pin) const
{
    return readAll(pinFile(pin, "direction")).startsWith("out");
}

bool GpioFollower::valueHigh(int pin) const
{
    return readAll(pinFile(pin, "value")).startsWith('1');
}

bool GpioFollower::bootHigh() const
{
    return driven(bootPin) && valueHigh(bootPin);
}

void GpioFollower::onFileChanged(const QString& path)
{
    const QString valuePath = pinFile(resetPin, "value");
    if (path != valuePath)
        return;
    // Content and time must belong to the same write: read, stat, read again.
    QByteArray content;
    QByteArray state;
    for (int attempt = 0; attempt < ConsistentReadAttempts; ++attempt) {
        content = readAll(valuePath);
        struct stat info = {};
        if (::stat(QFile::encodeName(valuePath).constData(), &info) != 0)
            return;
        state = content + ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
            + QByteArray::number(qint64(info.st_mtim.tv_nsec));
        if (readAll(valuePath) == content)
            break;
    }
    if (state == lastResetState)
        return;
    lastResetState = state;
    // An input line is not driven; the board's pull-down keeps it low.
    if (!driven(resetPin))
        return;
    if (content.startsWith('1'))
        emit resetAsserted();
    else
        emit resetReleased(bootHigh());
}
