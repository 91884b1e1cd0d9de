/*
 * Turns request packets from socket clients into SimI2cBus calls and sends the results back.
 * listen sets up the socket and a wake-up pipe, then starts one thread running serve, which polls
 * both along with the clients and hands those with a request to answer. As that one thread does
 * all the transfers, a transfer held by a stuck chip keeps every connection waiting. close ends
 * the loop through the pipe and joins the thread before it closes the descriptors the loop uses.
 */
#include "simi2cbusserver.h"

#include "simi2cbus.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr char OpSelect = 'S';
constexpr char OpWrite = 'W';
constexpr char OpRead = 'R';
// The op byte and up to 511 bytes of data.
constexpr size_t MaxPacket = 512;
constexpr int Backlog = 8;

// Least significant byte first whatever the host's order: -22 goes out as EA FF FF FF.
void putResult(QByteArray* reply, qint32 result)
{
    const quint32 value = quint32(result);
    for (int shift = 0; shift < 32; shift += 8)
        reply->append(char((value >> shift) & 0xFF));
}
} // namespace

SimI2cBusServer::SimI2cBusServer(SimI2cBus* bus)
    : bus(bus)
{
}

SimI2cBusServer::~SimI2cBusServer()
{
    close();
}

bool SimI2cBusServer::listen(const QString& path)
{
    // Ending an earlier run also shuts the bus down, after which stuck addresses hold nothing. On
    // first use there is no thread, and the bus is left alone.
    close();
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, to leave room for the terminating zero that the cleared
    // structure provides.
    if (static_cast<size_t>(encoded.size()) >= sizeof(address.sun_path)) {
        std::fprintf(stderr, "i2c sim: path too long for a socket: %s\n", encoded.constData());
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));

    QDir().mkpath(QFileInfo(path).absolutePath());
    ::unlink(encoded.constData());
    // Sequenced packets keep their boundaries, so one recv takes one request and no length field
    // is needed.
    listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd < 0
        || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listenFd, Backlog) != 0 || ::pipe2(wakeFds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "i2c sim: cannot serve %s: %s\n", encoded.constData(),
                     std::strerror(errno));
        close();
        return false;
    }
    // Set only once serving can start, so path() is empty after a failed listen.
    socketPath = path;
    thread = std::thread([this] { serve(); });
    return true;
}

// May be called when nothing runs, or twice: an unstarted thread is not joinable, and closed
// descriptors are set to -1.
void SimI2cBusServer::close()
{
    if (thread.joinable()) {
        bus->shutDown(); // a held transfer would keep the thread from seeing the wake-up
        const char wake = 'q';
        while (::write(wakeFds[1], &wake, 1) < 0 && errno == EINTR) { }
        thread.join();
    }
    for (int* fd : { &listenFd, &wakeFds[0], &wakeFds[1] }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!socketPath.isEmpty())
        ::unlink(QFile::encodeName(socketPath).constData());
    socketPath.clear();
}

void SimI2cBusServer::serve()
{
    std::map<int, quint8> clients; // descriptor -> selected slave
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({ wakeFds[0], POLLIN, 0 });
        fds.push_back({ listenFd, POLLIN, 0 });
        for (const auto& client : clients)
            fds.push_back({ client.first, POLLIN, 0 });

        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // An event on the pipe means stop; the byte itself is never read.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            // A new client starts with address 0 selected. It is polled from the next round on, as
            // fds was built before it came.
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients[client] = 0;
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int client = fds[i].fd;
            if (fds[i].revents & POLLIN) {
                answer(client, &clients[client]);
            } else {
                ::close(client);
                clients.erase(client);
            }
        }
    }
    for (const auto& client : clients)
        ::close(client.first);
}

void SimI2cBusServer::answer(int client, quint8* selected)
{
    std::array<quint8, MaxPacket> packet;
    const ssize_t size = ::recv(client, packet.data(), packet.size(), 0);
    if (size <= 0)
        return; // a closed connection shows up as a hang-up at the next poll

    QByteArray reply;
    const char op = char(packet[0]);
    if (op == OpSelect && size == 2) {
        // A refused address leaves the earlier selection in place.
        const int result = bus->select(packet[1]);
        if (result == 0)
            *selected = packet[1];
        putResult(&reply, result);
    } else if (op == OpWrite) {
        // A lone 'W' makes an empty write, which a chip answers with 0.
        const QByteArray bytes(reinterpret_cast<const char*>(packet.data() + 1), int(size - 1));
        putResult(&reply, bus->write(*selected, bytes));
    } else if (op == OpRead && size == 2) {
        QByteArray bytes;
        // The count is a single byte, so a reply has at most 4 + 255 bytes.
        const int result = bus->read(*selected, packet[1], &bytes);
        putResult(&reply, result);
        if (result > 0)
            reply.append(bytes);
    } else {
        putResult(&reply, -EINVAL);
    }
    // MSG_NOSIGNAL makes sending to a client that has gone an error here, not a SIGPIPE that would
    // end the program.
    while (::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) < 0
           && errno == EINTR) { }
}
