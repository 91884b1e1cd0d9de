#pragma once

#include <QObject>

// Why a requested application was not installed, or the unit not restarted,
// as the pairing client reports it with `pairFailed` (and the archive object
// with `jobFailed`). QML reads the values as `PairFailure.NoSpace` and so on
// (module "Zelkora.Pair.Client" 1.0). Any thread.
namespace PairFailure {
Q_NAMESPACE

enum Kind {
    NoCableAddress = 1, // eth0 has no single IPv4 address
    NotConnected, // no connection to the base unit's pairing server
    ConnectionLost, // the connection ended before the application had come
    AnswerRefused, // the server's answer broke the protocol's bounds or form
    WrongChecksum, // the archive is not what its checksum says
    FileNameRefused, // the application's directory name may not be installed
    EntryRefused, // an archive entry would land outside the application or is no plain file
    NoSpace, // the file system ran full while storing or unpacking
    UnpackFailed, // the archive could not be stored, read or unpacked
    InstallFailed, // the unpacked application could not be put to use
    RebootFailed // the upgrade trigger could not be written or the restart not started
};
Q_ENUM_NS(Kind)

} // namespace PairFailure
