#include "dummyeth0.h"
#include "testenv.h"

#include <QByteArray>
#include <QNetworkInterface>
#include <QProcess>

namespace DummyEth0 {

namespace {

constexpr int IpWaitMs = 10000;

bool ip(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(IpWaitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

bool add(const QStringList& addresses)
{
    const QByteArray own = TestEnv::linkText("/proc/self/ns/net");
    const QByteArray outer = qgetenv("ORVANE_OUTER_NETNS");
    if (own.isEmpty() || outer.isEmpty() || own == outer)
        return false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.size() != 1 || interfaces.first().name() != QLatin1String("lo"))
        return false;
    if (!ip({ QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("eth0"),
              QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
              QStringLiteral("name"), QStringLiteral("eth0peer") }))
        return false;
    for (const QString& address : addresses) {
        if (!ip({ QStringLiteral("addr"), QStringLiteral("add"), address, QStringLiteral("dev"),
                  QStringLiteral("eth0") }))
            return false;
    }
    return true;
}

bool remove()
{
    return ip({ QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0") });
}

} // namespace DummyEth0
