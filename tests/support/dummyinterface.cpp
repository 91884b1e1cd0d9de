#include "dummyinterface.h"
#include "testenv.h"

#include <QByteArray>
#include <QNetworkInterface>
#include <QProcess>

namespace DummyInterface {

namespace {

constexpr int IpWaitMs = 10000;
const QString PeerSuffix = QStringLiteral("peer");

bool ip(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(IpWaitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool inOwnNamespace()
{
    const QByteArray own = TestEnv::linkText("/proc/self/ns/net");
    const QByteArray outer = qgetenv("ORVANE_OUTER_NETNS");
    return !own.isEmpty() && !outer.isEmpty() && own != outer;
}

bool addAddresses(const QString& name, const QStringList& addresses)
{
    for (const QString& address : addresses) {
        if (!ip({ QStringLiteral("addr"), QStringLiteral("add"), address, QStringLiteral("dev"),
                  name }))
            return false;
    }
    return true;
}

} // namespace

bool add(const QString& name, const QStringList& addresses)
{
    if (!inOwnNamespace() || QNetworkInterface::interfaceFromName(name).isValid())
        return false;
    return ip({ QStringLiteral("link"), QStringLiteral("add"), name, QStringLiteral("type"),
                QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                name + PeerSuffix })
        && addAddresses(name, addresses);
}

bool setAddresses(const QString& name, const QStringList& addresses)
{
    return inOwnNamespace()
        && ip({ QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), name })
        && addAddresses(name, addresses);
}

bool remove(const QString& name)
{
    return inOwnNamespace() && ip({ QStringLiteral("link"), QStringLiteral("del"), name });
}

} // namespace DummyInterface
