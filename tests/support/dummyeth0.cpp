#include "dummyeth0.h"
#include "dummyinterface.h"

#include <QNetworkInterface>

namespace DummyEth0 {

namespace {
const QString Eth0 = QStringLiteral("eth0");
} // namespace

bool add(const QStringList& addresses)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.size() != 1 || interfaces.first().name() != QLatin1String("lo"))
        return false;
    return DummyInterface::add(Eth0, addresses);
}

bool remove()
{
    return DummyInterface::remove(Eth0);
}

} // namespace DummyEth0
