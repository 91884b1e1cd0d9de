#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The one place where the unit build and the host build differ.
//
// Unit build: absolute system paths are used as they are, the base unit is at
// its fixed address and system commands run.
// Host build: absolute system paths live under the device root given by the
// environment variable ORVANE_DEVICE_ROOT (without it, devices are refused);
// the base unit's address comes from ORVANE_BASE_UNIT_ADDRESS (default
// 127.0.0.1) and must lie in 127.0.0.0/8; system commands are recorded in
// "<device root>/system-commands.log" and never run.
//
// Every part of the code that opens a device, contacts the base unit or runs a
// system command goes through here. Safe to call from any thread.
namespace HostSeam {

constexpr const char* DeviceRootVariable = "ORVANE_DEVICE_ROOT";
constexpr const char* BaseUnitAddressVariable = "ORVANE_BASE_UNIT_ADDRESS";
constexpr const char* UnitBaseUnitAddress = "192.168.32.1";
constexpr const char* HostBaseUnitAddress = "127.0.0.1";
constexpr const char* SystemCommandLogName = "system-commands.log";

bool isUnitBuild();

// The device root: "/" in the unit build, the environment's directory in the
// host build (empty when it is not set).
QString deviceRoot();

// Maps an absolute system path ("/dev/ttymxc0") to where it is in this build.
// Returns an empty string, with a warning, when the path is not absolute or
// no device root is set in the host build: callers then refuse to open it.
QString devicePath(const QString& absolutePath);

// The base unit's address. A null address, with a warning, when the host
// build is asked for anything outside 127.0.0.0/8.
QHostAddress baseUnitAddress();

// True when a peer address may be contacted in this build.
bool isAllowedPeer(const QHostAddress& address);

// The address a debug listener (one that lets a peer act like the operator's
// controls) binds: any IPv4 address in the unit build, where feeding the unit
// from a PC on the network is the point; 127.0.0.1 in the host build, so that
// nothing beyond this machine can reach it.
QHostAddress debugListenAddress();

// Starts a detached system command ("shutdown" with "-h", "now"; "reboot").
// In the host build it is only logged and recorded. Returns whether it was
// started (unit) or recorded (host); a record that cannot be written counts
// as a command that could not be started.
bool runSystemCommand(const QString& program, const QStringList& arguments);

// The running program's own directory, from which it finds its installation
// (tag tables, "config/", the "Applications" directory above it): normally
// QCoreApplication::applicationDirPath(). In the host build a test may place
// the process inside an installation tree laid out under its device root with
// setProgramDirectory(); an empty directory restores the default. The setting
// is this process's alone (children do not inherit it); the unit build
// refuses it.
QString programDirectory();
void setProgramDirectory(const QString& directory);

} // namespace HostSeam
