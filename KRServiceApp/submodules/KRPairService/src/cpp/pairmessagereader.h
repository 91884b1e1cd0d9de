#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// The pairing protocol between the remote unit and the base unit's pairing
// server: Qt data-stream values (version 17, big-endian) straight on TCP, no
// framing. Pure functions and a pure reader: no sockets, no timers, so every
// byte form can be tested with tables and fuzzed. Any thread.
namespace PairProtocol {

constexpr quint16 ServerPort = 9123;
constexpr int StreamVersion = 17;

// Bounds on what the wire may ask the reader to hold. Every count and length
// is checked against them before anything is allocated.
constexpr quint32 MaxApplications = 1024;
constexpr quint32 MaxMapEntries = 16;
constexpr quint32 MaxStringBytes = 4096;
constexpr quint32 MaxArchiveBytes = 256u * 1024u * 1024u;
// The longest list the bounds above let through: a list whose dataSize says
// more can never be read, and is refused before its bytes are waited for.
constexpr qint64 MaxListBytes
    = 4 + qint64(MaxApplications) * (4 + qint64(MaxMapEntries) * 2 * (4 + MaxStringBytes));

constexpr const char* AppListType = "appList";
constexpr const char* AppType = "app";

// "getAppList": always the same 24 bytes.
QByteArray listRequest();
// "getApp", the remote unit's id and the chosen entry's pairAppPath.
QByteArray applicationRequest(qint16 ruId, const QString& path);

// One reply of the server.
struct Message
{
    enum class Kind { AppList, App };
    Kind kind = Kind::AppList;
    qint32 dataSize = 0;
    // AppList: one map per application ("name", "version", "type", "pairAppPath").
    QVector<QMap<QString, QString>> applications;
    // App.
    QString checksum;
    QString fileName;
    QByteArray archive; // empty when the archive is streamed
    qint64 archiveBytes = 0; // its length, streamed or not
};

// Reads one server reply from the front of the bytes received so far.
class MessageReader
{
public:
    enum class Status {
        Incomplete, // more bytes are needed; nothing was consumed
        Complete, // `message` holds the reply and `consumed` its length
        Refused // the bytes can never form a reply: `reason` says why
    };

    // How an "app" message's archive is read: whole, or left on the wire
    // for the caller to stream (the message then ends before its archive:
    // `consumed` stops at the archive's first byte and
    // `message.archiveBytes` says how many follow).
    enum class Archive { Whole, Streamed };

    struct Result
    {
        Status status = Status::Incomplete;
        // Type and dataSize have been read (also when incomplete), and the
        // bytes they took.
        bool headerRead = false;
        QString type;
        qint32 dataSize = 0;
        int headerBytes = 0;
        // Incomplete: no read can get further before this many bytes (from
        // the message's start) are here.
        qint64 bytesNeeded = 0;
        // Bytes after dataSize that are already here, for the progress.
        qint64 bytesAfterDataSize = 0;
        int consumed = 0;
        Message message;
        QString reason;
    };

    // `data` stays the caller's; the archive is copied out only once the
    // whole message is in, so a long transfer costs no copy per segment.
    static Result read(const char* data, int size, Archive archive = Archive::Whole);
    static Result read(const QByteArray& bytes, Archive archive = Archive::Whole)
    {
        return read(bytes.constData(), bytes.size(), archive);
    }

    // bytesAfterDataSize / dataSize capped at 1; -1 when dataSize is 0 or
    // less (no progress can be told).
    static double progress(const Result& result);
};

} // namespace PairProtocol
