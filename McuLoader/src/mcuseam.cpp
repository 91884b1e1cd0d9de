#include "mcuseam.h"

#include <QDir>
#include <QtGlobal>

namespace McuSeam {

bool isUnitBuild()
{
#ifdef ORVANE_UNIT_BUILD
    return true;
#else
    return false;
#endif
}

QString devicePath(const QString& absolutePath)
{
    const QString clean = QDir::cleanPath(absolutePath);
    if (!clean.startsWith(QLatin1Char('/')) || clean.startsWith(QLatin1String("/.."))) {
        qWarning("McuSeam: refusing a path that is not absolute: %s", qPrintable(absolutePath));
        return QString();
    }
    if (isUnitBuild())
        return clean;
    const QString rootVariable = QString::fromLocal8Bit(qgetenv(DeviceRootVariable));
    const QString root = QDir::cleanPath(rootVariable);
    if (rootVariable.isEmpty() || root == QLatin1String("/")) {
        // Without a device root of its own the host build would touch the
        // machine's real GPIO and serial ports.
        qWarning("McuSeam: no device root set (%s), refusing to use %s", DeviceRootVariable,
                 qPrintable(absolutePath));
        return QString();
    }
    return root + clean;
}

QString serialPortPath(const QString& portName)
{
    if (portName.isEmpty())
        return QString();
    if (portName.startsWith(QLatin1Char('/')))
        return devicePath(portName);
    return devicePath(QLatin1String("/dev/") + portName);
}

QSerialPort::Parity serialParity()
{
    return isUnitBuild() ? QSerialPort::EvenParity : QSerialPort::NoParity;
}

} // namespace McuSeam
