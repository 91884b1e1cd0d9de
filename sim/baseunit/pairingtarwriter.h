#pragma once

#include <QByteArray>
#include <QVector>

// A small ustar writer of the pairing simulator, for archives the system's
// tar would never make: entries outside the top directory, links out, device
// nodes. Names up to 100 bytes. Pure; any thread.
namespace PairingTarWriter {

struct Entry
{
    enum class Type : char {
        File = '0',
        HardLink = '1',
        SymLink = '2',
        CharDevice = '3',
        BlockDevice = '4',
        Directory = '5',
        Fifo = '6'
    };
    QByteArray name;
    Type type = Type::File;
    QByteArray content; // files
    QByteArray linkTarget; // links
    int mode = 0644;
};

QByteArray archive(const QVector<Entry>& entries);

// The hostile archives the simulator serves by name, each with a top
// directory `top`: "dotdot" ("../x"), "absolute" ("/abs"), "outside" (an
// entry beside the top directory), "symlink-escape" (a link to "../.."),
// "under-symlink" (a file under a link entry), "hardlink-out" (a hard link to
// "/etc/passwd"), "device" (a character device), "fifo". Empty for an unknown
// name.
QByteArray hostile(const QByteArray& kind, const QByteArray& top);
QVector<QByteArray> hostileKinds();

} // namespace PairingTarWriter
