#include "i2crawbus.h"

#include "hostseam.h"

#include <QDebug>

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Host build: every raw transfer is one request packet to the simulated bus
// and one reply packet back, over a Unix sequenced-packet socket.
//
// Request: one operation byte, then
//   'S' <address>          select the slave (the ioctl)
//   'W' <bytes...>         one write transfer
//   'R' <count>            one read transfer of count bytes
// Reply: the call's result as a 32-bit little-endian signed number (a count,
// 0, or a negative errno), followed for a successful read by the bytes read.

namespace I2cRawBus {

namespace {
constexpr char OpSelect = 'S';
constexpr char OpWrite = 'W';
constexpr char OpRead = 'R';
constexpr size_t ResultSize = 4;
constexpr size_t MaxPacket = 512;

// Sends one request and waits for its reply. Returns the result field and
// copies up to `replyCapacity` payload bytes to `reply`; -1 with errno set
// when the simulator is gone or answers with an error.
ssize_t exchange(int fd, const quint8* request, size_t requestSize, quint8* reply,
                 size_t replyCapacity, size_t* replySize)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::send(fd, request, requestSize, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(requestSize)) {
        if (sent >= 0)
            errno = EIO;
        return -1;
    }

    std::array<quint8, MaxPacket> packet;
    ssize_t received;
    do {
        received = ::recv(fd, packet.data(), packet.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < static_cast<ssize_t>(ResultSize)) {
        if (received >= 0)
            errno = EIO; // the simulator closed the connection or sent nonsense
        return -1;
    }

    const qint32 result
        = static_cast<qint32>(quint32(packet[0]) | quint32(packet[1]) << 8
                              | quint32(packet[2]) << 16 | quint32(packet[3]) << 24);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    const size_t payload = static_cast<size_t>(received) - ResultSize;
    const size_t copied = payload < replyCapacity ? payload : replyCapacity;
    if (copied > 0)
        std::memcpy(reply, packet.data() + ResultSize, copied);
    if (replySize)
        *replySize = copied;
    return result;
}
} // namespace

int open(const QString& systemPath)
{
    const QString path = HostSeam::devicePath(systemPath);
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const QByteArray encoded = path.toUtf8();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(encoded.size()) >= sizeof(address.sun_path)) {
        qWarning() << "I2cRawBus: simulated bus path too long for a socket:" << path;
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int selectSlave(int fd, quint8 address)
{
    const quint8 request[] = { quint8(OpSelect), address };
    return exchange(fd, request, sizeof(request), nullptr, 0, nullptr) < 0 ? -1 : 0;
}

ssize_t write(int fd, const quint8* bytes, size_t count)
{
    std::array<quint8, MaxPacket> request;
    if (count + 1 > request.size()) {
        errno = EINVAL;
        return -1;
    }
    request[0] = quint8(OpWrite);
    if (count > 0)
        std::memcpy(request.data() + 1, bytes, count);
    return exchange(fd, request.data(), count + 1, nullptr, 0, nullptr);
}

ssize_t read(int fd, quint8* bytes, size_t count)
{
    if (count > 0xFF) {
        errno = EINVAL;
        return -1;
    }
    const quint8 request[] = { quint8(OpRead), quint8(count) };
    size_t got = 0;
    const ssize_t result = exchange(fd, request, sizeof(request), bytes, count, &got);
    if (result < 0)
        return -1;
    // Only bytes that really arrived count as read.
    return static_cast<ssize_t>(got) < result ? static_cast<ssize_t>(got) : result;
}

int close(int fd)
{
    return ::close(fd);
}

} // namespace I2cRawBus
