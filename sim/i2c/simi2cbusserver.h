#pragma once

#include <QString>

#include <atomic>
#include <thread>

class SimI2cBus;

// Serves a simulated I2C bus at a path on the file system (the bus's device
// path under the device root), so the library's raw transfers reach it as
// they would reach i2c-dev. A Unix sequenced-packet socket: one request
// packet and one reply packet per raw transfer, and the selected slave kept
// per connection, as the kernel keeps it per open file.
//
// Request: 'S' <address> | 'W' <bytes...> | 'R' <count>.
// Reply: the result as a 32-bit little-endian signed number (count, 0 or a
// negative errno), then, for a read, the bytes read.
//
// Runs its own thread; the bus may be driven from any other.
class SimI2cBusServer
{
public:
    explicit SimI2cBusServer(SimI2cBus* bus);
    ~SimI2cBusServer();
    SimI2cBusServer(const SimI2cBusServer&) = delete;
    SimI2cBusServer& operator=(const SimI2cBusServer&) = delete;

    // Creates the socket at `path` (replacing a stale one, creating the
    // directory) and starts serving. False, with a message on stderr, when
    // that is not possible.
    bool listen(const QString& path);
    // Stops serving, releases any held transfer and removes the socket.
    void close();
    QString path() const { return socketPath; }

private:
    void serve();
    void answer(int client, quint8* selected);

    SimI2cBus* bus;
    QString socketPath;
    int listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::thread thread;
};
