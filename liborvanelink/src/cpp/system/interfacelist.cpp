#include "interfacelist.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

InterfaceList::InterfaceList()
{
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local = {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) < 0) {
        ::close(fd);
        fd = -1;
    }
}

InterfaceList::~InterfaceList()
{
    if (fd >= 0)
        ::close(fd);
}

const QList<QNetworkInterface>& InterfaceList::current()
{
    // Announcements are read before listing: one arriving while the list is
    // made is still waiting next time, and the list is made again then.
    const bool changed = drainAnnouncements();
    if (changed || !listed || fd < 0) {
        interfaces = QNetworkInterface::allInterfaces();
        listed = true;
    }
    return interfaces;
}

bool InterfaceList::drainAnnouncements()
{
    if (fd < 0)
        return true;
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got >= 0) {
            changed = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed;
        // ENOBUFS: the socket's buffer overflowed and announcements were
        // dropped; the socket goes on with the next ones.
        changed = true;
        if (errno != ENOBUFS)
            return changed;
    }
}
