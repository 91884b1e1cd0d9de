#pragma once

#include <QList>
#include <QNetworkInterface>

// The machine's network interfaces with their addresses, as
// QNetworkInterface::allInterfaces() gives them, listed anew only after the
// kernel announced a change. Listing costs a socket and two full dumps of
// the kernel's tables, and the address poll asks every second while the
// interfaces hardly ever change. The kernel announces every change of a
// link or an address on a routing netlink socket, which is read, without
// waiting, only when the list is asked for. Where that socket cannot be
// made, or announcements were lost, the list is made anew each time.
// Used in one thread.
class InterfaceList
{
public:
    InterfaceList();
    ~InterfaceList();
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    // The interfaces as a listing made now would give them.
    const QList<QNetworkInterface>& current();

private:
    // Reads every announcement waiting; true when there was one, or when
    // some may have been lost.
    bool drainAnnouncements();

    int fd = -1;
    bool listed = false;
    QList<QNetworkInterface> interfaces;
};
