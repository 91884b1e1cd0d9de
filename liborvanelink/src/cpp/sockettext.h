#pragma once

#include <QString>

class QIODevice;

// The texts of the library's local-socket peers (the launcher, the identity
// server) carry no length: a text is what one read finds.
namespace SocketText {

// Takes one received text from `device`: the bytes up to and including the
// first newline when one is buffered, otherwise every buffered byte; decoded
// as UTF-8 up to the first NUL byte. A trailing newline stays part of it.
QString takeOne(QIODevice* device);

} // namespace SocketText
