#include "hostseam.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <mutex>

namespace HostSeam {

namespace {
constexpr int LoopbackPrefixLength = 8;

std::mutex programDirectoryMutex;
QString programDirectoryOverride;

// Read on every call, so a test may change it, but without copying the whole
// environment: the machine-stop poll asks for the device root four times a
// second.
QString environmentValue(const char* name)
{
    return qEnvironmentVariable(name);
}
} // namespace

bool isUnitBuild()
{
#ifdef ORVANE_UNIT_BUILD
    return true;
#else
    return false;
#endif
}

QString deviceRoot()
{
    if (isUnitBuild())
        return QStringLiteral("/");
    const QString root = environmentValue(DeviceRootVariable);
    if (root.isEmpty())
        return QString();
    return QDir::cleanPath(root);
}

QString devicePath(const QString& absolutePath)
{
    const QString clean = QDir::cleanPath(absolutePath);
    if (!clean.startsWith(QLatin1Char('/')) || clean.startsWith(QLatin1String("/.."))) {
        qWarning() << "HostSeam: refusing a device path that is not absolute:" << absolutePath;
        return QString();
    }
    if (isUnitBuild())
        return clean;
    const QString root = deviceRoot();
    if (root.isEmpty()) {
        qWarning() << "HostSeam: no device root set (" << DeviceRootVariable << "), refusing to use"
                   << absolutePath;
        return QString();
    }
    if (root == QLatin1String("/")) {
        // A host build pointed at the real root would touch the real devices.
        qWarning() << "HostSeam: the device root must not be \"/\" in the host build, refusing"
                   << absolutePath;
        return QString();
    }
    return root + clean;
}

bool isAllowedPeer(const QHostAddress& address)
{
    if (isUnitBuild())
        return !address.isNull();
    return address.isInSubnet(QHostAddress(QHostAddress::LocalHost), LoopbackPrefixLength);
}

QHostAddress debugListenAddress()
{
    return isUnitBuild() ? QHostAddress(QHostAddress::AnyIPv4)
                         : QHostAddress(QHostAddress::LocalHost);
}

QHostAddress baseUnitAddress()
{
    if (isUnitBuild())
        return QHostAddress(QString::fromLatin1(UnitBaseUnitAddress));
    QString text = environmentValue(BaseUnitAddressVariable);
    if (text.isEmpty())
        text = QString::fromLatin1(HostBaseUnitAddress);
    const QHostAddress address(text);
    if (!isAllowedPeer(address)) {
        qWarning() << "HostSeam: base unit address" << text
                   << "refused, the host build reaches loopback (127.0.0.0/8) only";
        return QHostAddress();
    }
    return address;
}

bool runSystemCommand(const QString& program, const QStringList& arguments)
{
    const QString commandLine = (QStringList(program) + arguments).join(QLatin1Char(' '));
    if (isUnitBuild())
        return QProcess::startDetached(program, arguments);

    qInfo().noquote() << "HostSeam: system command recorded, not run:" << commandLine;
    const QString root = deviceRoot();
    if (root.isEmpty() || root == QLatin1String("/"))
        return true;
    static std::mutex fileMutex;
    std::lock_guard<std::mutex> locker(fileMutex);
    QFile record(root + QLatin1Char('/') + QLatin1String(SystemCommandLogName));
    // Not recorded is not started: the caller reports the failure as it
    // would on the unit.
    const QByteArray line = commandLine.toUtf8() + '\n';
    if (!record.open(QIODevice::Append | QIODevice::WriteOnly) || record.write(line) != line.size()
        || !record.flush()) {
        qWarning() << "HostSeam: cannot record the system command in" << record.fileName();
        return false;
    }
    return true;
}

QString programDirectory()
{
    {
        std::lock_guard<std::mutex> locker(programDirectoryMutex);
        if (!programDirectoryOverride.isEmpty())
            return programDirectoryOverride;
    }
    return QCoreApplication::applicationDirPath();
}

void setProgramDirectory(const QString& directory)
{
    if (isUnitBuild()) {
        qWarning() << "HostSeam: the program directory is fixed in the unit build, refusing"
                   << directory;
        return;
    }
    std::lock_guard<std::mutex> locker(programDirectoryMutex);
    programDirectoryOverride = directory.isEmpty() ? QString() : QDir::cleanPath(directory);
}

} // namespace HostSeam
