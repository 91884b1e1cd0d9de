#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

// The raw transfers of an I2C bus, the part of the bus access that differs
// between the builds. The calls have the shape and the results of the
// system calls they stand for (a descriptor, -1 with errno on failure), so the
// bus worker above them is the same code in both builds.
//
// Unit build: the Linux i2c-dev device: open(O_RDWR), ioctl(I2C_SLAVE),
// plain write() and read(), close().
// Host build: the device path (under the device root) is a Unix
// sequenced-packet socket served by the I2C bus simulator (sim/i2c). Each
// call is one request packet and one reply packet; the simulator keeps the
// selected slave per connection, as the kernel keeps it per open file.
//
// Blocking; called from the I2C worker thread only.
namespace I2cRawBus {

// The i2c-dev ioctl request that selects the slave of later transfers.
constexpr unsigned long SlaveRequest = 0x0703;

// Opens the bus for reading and writing. `systemPath` is the absolute system
// path ("/dev/i2c-2"); it is resolved through HostSeam::devicePath.
// Returns a descriptor, or -1 with errno set.
int open(const QString& systemPath);

// Selects the 7-bit slave address for the following transfers: 0, or -1.
int selectSlave(int fd, quint8 address);

// One write transfer: the bytes in one message, register byte first.
// Returns the number of bytes the slave took, or -1.
ssize_t write(int fd, const quint8* bytes, size_t count);

// One read transfer of `count` bytes. Returns the number read, or -1.
ssize_t read(int fd, quint8* bytes, size_t count);

// Closes the descriptor: 0, or -1.
int close(int fd);

} // namespace I2cRawBus
