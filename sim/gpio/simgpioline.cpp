#include "simgpioline.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& content)
{
    QSaveFile file(path); // written aside, then renamed into place
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}
} // namespace

SimGpioLine::SimGpioLine(QString deviceRoot, int number)
    : root(std::move(deviceRoot))
    , number(number)
{
}

QString SimGpioLine::lineDir() const
{
    return root + QStringLiteral("/sys/class/gpio/gpio%1").arg(number);
}

QString SimGpioLine::exportPath() const
{
    return root + QStringLiteral("/sys/class/gpio/export");
}
QString SimGpioLine::directionPath() const
{
    return lineDir() + QStringLiteral("/direction");
}
QString SimGpioLine::valuePath() const
{
    return lineDir() + QStringLiteral("/value");
}

bool SimGpioLine::layOut()
{
    return QDir().mkpath(lineDir()) && writeAll(exportPath(), QByteArray())
        && writeAll(directionPath(), QByteArray()) && release();
}

bool SimGpioLine::setValue(const QByteArray& content)
{
    return writeAll(valuePath(), content);
}

bool SimGpioLine::removeValue()
{
    return !QFile::exists(valuePath()) || QFile::remove(valuePath());
}

QByteArray SimGpioLine::exported() const
{
    return readAll(exportPath());
}

QByteArray SimGpioLine::direction() const
{
    return readAll(directionPath());
}
