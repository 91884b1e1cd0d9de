#pragma once

#include <QString>
#include <QStringList>

// An interface "eth0" for tests that need the cable: one end of a veth pair,
// never brought up, so nothing is ever sent on it. Refused unless the process
// runs in a network namespace other than the one the test harness started
// in, with only loopback, so the machine's own interfaces are never touched.
namespace DummyEth0 {

// Adds eth0 with each of `addresses` ("10.213.7.2/24"); none gives an eth0
// without an address.
bool add(const QStringList& addresses);
inline bool add(const QString& address)
{
    return add(QStringList { address });
}
// Removes the pair add() made.
bool remove();

} // namespace DummyEth0
