#pragma once

#include <QString>
#include <QStringList>

// Network interfaces for tests that need the unit's eth0 or wlan0 (or any
// other name): one end of a veth pair each, never brought up, so nothing is
// ever sent on them. Refused unless the process runs in a network namespace
// other than the one the test harness started in, so the machine's own
// interfaces are never touched.
namespace DummyInterface {

// Adds `name` with each of `addresses` ("10.213.9.2/24"); none gives an
// interface without an address. Refused when `name` exists.
bool add(const QString& name, const QStringList& addresses = {});
// From now on `name` holds exactly `addresses`.
bool setAddresses(const QString& name, const QStringList& addresses);
// Removes the pair add() made.
bool remove(const QString& name);

} // namespace DummyInterface
