#pragma once

#include <QSerialPort>
#include <QString>

// The one place where the programmer's unit build and host build differ.
//
// Unit build: system paths ("/dev/ttymxc1", "/sys/class/gpio/...") are used
// as they are, and the serial line runs 8E1 as the STM32 boot loader needs.
// Host build: every absolute path lives under the device root given by
// ORVANE_DEVICE_ROOT (without it, or with "/", paths are refused), and the
// serial line runs 8N1, because the only ports there are the pseudo-terminals
// of the boot-loader simulator and a pseudo-terminal has no parity.
//
// The programmer links none of the other deliverables, so it carries this
// small seam of its own. Plain functions, safe from any thread.
namespace McuSeam {

constexpr const char* DeviceRootVariable = "ORVANE_DEVICE_ROOT";

bool isUnitBuild();

// Maps an absolute system path to where it is in this build. Returns an empty
// string, with a warning, when it must not be used (not absolute, or no device
// root in the host build).
QString devicePath(const QString& absolutePath);

// The file a serial port name stands for: a bare name ("ttyUSB0") means
// "/dev/ttyUSB0", an absolute path is taken as it is; both then go through
// devicePath(). Empty when refused.
QString serialPortPath(const QString& portName);

// Parity of the boot-loader line in this build.
QSerialPort::Parity serialParity();

} // namespace McuSeam
