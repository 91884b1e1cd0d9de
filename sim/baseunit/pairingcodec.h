#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// The base unit's side of the pairing protocol, written byte by byte from the
// protocol's description (Qt data stream version 17, big-endian), apart from
// the remote unit's reader so the two never share a mistake. Pure functions.
namespace PairingCodec {

constexpr quint16 DefaultPort = 9123;

// Bytes of one value.
QByteArray uint32(quint32 value);
QByteArray string(const QString& text); // null string: FF FF FF FF
QByteArray byteArray(const QByteArray& bytes);

struct Offer
{
    QString name;
    QString version;
    QString type;
    QString pairAppPath;
};

// A reply: type, qint32 dataSize (the bytes after it) and the body.
QByteArray reply(const QString& type, const QByteArray& body);
QByteArray appListBody(const QVector<Offer>& offers);
QByteArray appBody(const QString& checksum, const QString& fileName, const QByteArray& archive);

// One request from the remote unit.
struct Request
{
    enum class Kind { AppList, App };
    Kind kind = Kind::AppList;
    qint16 ruId = 0;
    QString path;
};

enum class ReadStatus { Incomplete, Request, Bad };
// Reads one request from the front of `bytes`; `consumed` is its length.
ReadStatus readRequest(const QByteArray& bytes, Request* request, int* consumed);

} // namespace PairingCodec
