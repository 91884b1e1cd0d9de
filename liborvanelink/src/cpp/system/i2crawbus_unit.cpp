#include "i2crawbus.h"

#include "hostseam.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

static_assert(I2cRawBus::SlaveRequest == I2C_SLAVE, "the i2c-dev slave request");

namespace I2cRawBus {

int open(const QString& systemPath)
{
    const QString path = HostSeam::devicePath(systemPath);
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(path.toUtf8().constData(), O_RDWR | O_CLOEXEC);
}

int selectSlave(int fd, quint8 address)
{
    return ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address));
}

ssize_t write(int fd, const quint8* bytes, size_t count)
{
    return ::write(fd, bytes, count);
}

ssize_t read(int fd, quint8* bytes, size_t count)
{
    return ::read(fd, bytes, count);
}

int close(int fd)
{
    return ::close(fd);
}

} // namespace I2cRawBus
