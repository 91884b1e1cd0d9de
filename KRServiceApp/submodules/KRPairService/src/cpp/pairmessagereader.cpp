#include "pairmessagereader.h"

#include <QDataStream>
#include <QIODevice>

#include <functional>

namespace PairProtocol {

namespace {

constexpr quint32 NullLength = 0xFFFFFFFFu;

QByteArray streamed(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    write(out);
    return bytes;
}

// A cursor over the received bytes. Each read returns Ok, Short (the bytes
// end first) or Bad (a length the protocol never sends).
class Cursor
{
public:
    enum class Got { Ok, Short, Bad };

    Cursor(const char* data, int size)
        : data(reinterpret_cast<const uchar*>(data))
        , size(size)
    {
    }

    int position() const { return offset; }
    qint64 remaining() const { return size - offset; }
    // After a Short read: the bytes the data must have for it to succeed.
    qint64 needed() const { return shortOf; }

    Got readUInt32(quint32* value)
    {
        if (remaining() < 4)
            return shortBy(4);
        const uchar* p = data + offset;
        *value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        offset += 4;
        return Got::Ok;
    }

    Got readInt32(qint32* value)
    {
        quint32 raw = 0;
        const Got got = readUInt32(&raw);
        *value = qint32(raw);
        return got;
    }

    // The length of a length-prefixed value of at most `limit` bytes (0 for
    // the null form, FF FF FF FF); its bytes need not be here yet.
    Got readLength(quint32 limit, bool evenOnly, const char* what, quint32* length, bool* isNull,
                   QString* reason)
    {
        quint32 bytes = 0;
        const Got got = readUInt32(&bytes);
        if (got != Got::Ok)
            return got;
        *isNull = bytes == NullLength;
        if (*isNull)
            bytes = 0;
        if (bytes > limit) {
            *reason = QStringLiteral("%1 of %2 bytes (limit %3)")
                          .arg(QLatin1String(what))
                          .arg(bytes)
                          .arg(limit);
            return Got::Bad;
        }
        if (evenOnly && bytes % 2 != 0) {
            *reason
                = QStringLiteral("%1 of an odd byte count %2").arg(QLatin1String(what)).arg(bytes);
            return Got::Bad;
        }
        *length = bytes;
        return Got::Ok;
    }

    // The place of a length-prefixed value of at most `limit` bytes, all of
    // them here: its first byte and length. Only its place is noted; nothing
    // is copied.
    Got skipValue(quint32 limit, bool evenOnly, const char* what, int* start, int* length,
                  bool* isNull, QString* reason)
    {
        quint32 bytes = 0;
        const Got got = readLength(limit, evenOnly, what, &bytes, isNull, reason);
        if (got != Got::Ok)
            return got;
        if (remaining() < qint64(bytes))
            return shortBy(bytes);
        *start = offset;
        *length = int(bytes);
        offset += int(bytes);
        return Got::Ok;
    }

    // A QString: byte count (even, at most MaxStringBytes) and UTF-16BE.
    Got readString(QString* value, QString* reason)
    {
        int start = 0;
        int bytes = 0;
        bool isNull = false;
        const Got got = skipValue(MaxStringBytes, true, "string", &start, &bytes, &isNull, reason);
        if (got != Got::Ok)
            return got;
        QString text = isNull ? QString() : QString(bytes / 2, Qt::Uninitialized);
        const uchar* p = data + start;
        for (int i = 0; i < text.size(); ++i)
            text[i] = QChar(ushort((p[2 * i] << 8) | p[2 * i + 1]));
        *value = text;
        return Got::Ok;
    }

    // A QByteArray of at most MaxArchiveBytes; the caller copies it once the
    // message is whole.
    Got skipByteArray(int* start, int* length, QString* reason)
    {
        bool isNull = false;
        return skipValue(MaxArchiveBytes, false, "archive", start, length, &isNull, reason);
    }

    // Only the length of a QByteArray of at most MaxArchiveBytes, whose bytes
    // the caller takes from the wire itself.
    Got readByteArrayLength(qint64* length, QString* reason)
    {
        quint32 bytes = 0;
        bool isNull = false;
        const Got got = readLength(MaxArchiveBytes, false, "archive", &bytes, &isNull, reason);
        *length = bytes;
        return got;
    }

    const char* at(int position) const { return reinterpret_cast<const char*>(data) + position; }

private:
    Got shortBy(qint64 bytes)
    {
        shortOf = offset + bytes;
        return Got::Short;
    }

    const uchar* data;
    int size;
    int offset = 0;
    qint64 shortOf = 0;
};

using Status = MessageReader::Status;
using Got = Cursor::Got;

// Turns a read's outcome into the result's status; true when reading goes on.
bool carryOn(Got got, MessageReader::Result* result)
{
    if (got == Got::Ok)
        return true;
    result->status = got == Got::Short ? Status::Incomplete : Status::Refused;
    return false;
}

void readAppList(Cursor& cursor, MessageReader::Result* result)
{
    quint32 count = 0;
    if (!carryOn(cursor.readUInt32(&count), result))
        return;
    if (count > MaxApplications) {
        result->reason
            = QStringLiteral("list of %1 applications (limit %2)").arg(count).arg(MaxApplications);
        result->status = Status::Refused;
        return;
    }
    QVector<QMap<QString, QString>> applications;
    applications.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        quint32 entries = 0;
        if (!carryOn(cursor.readUInt32(&entries), result))
            return;
        if (entries > MaxMapEntries) {
            result->reason
                = QStringLiteral("map of %1 entries (limit %2)").arg(entries).arg(MaxMapEntries);
            result->status = Status::Refused;
            return;
        }
        QMap<QString, QString> map;
        for (quint32 e = 0; e < entries; ++e) {
            QString key;
            QString value;
            if (!carryOn(cursor.readString(&key, &result->reason), result)
                || !carryOn(cursor.readString(&value, &result->reason), result))
                return;
            // QDataStream reads a map's entries with insertMulti; the last
            // value of a repeated key is the one a lookup returns.
            map.insert(key, value);
        }
        applications.append(map);
    }
    result->message.kind = Message::Kind::AppList;
    result->message.applications = applications;
    result->status = Status::Complete;
}

void readApp(Cursor& cursor, MessageReader::Archive archive, MessageReader::Result* result)
{
    QString checksum;
    QString fileName;
    if (!carryOn(cursor.readString(&checksum, &result->reason), result)
        || !carryOn(cursor.readString(&fileName, &result->reason), result))
        return;
    if (archive == MessageReader::Archive::Streamed) {
        if (!carryOn(cursor.readByteArrayLength(&result->message.archiveBytes, &result->reason),
                     result))
            return;
    } else {
        int start = 0;
        int length = 0;
        if (!carryOn(cursor.skipByteArray(&start, &length, &result->reason), result))
            return;
        result->message.archive = QByteArray(cursor.at(start), length);
        result->message.archiveBytes = length;
    }
    result->message.kind = Message::Kind::App;
    result->message.checksum = checksum;
    result->message.fileName = fileName;
    result->status = Status::Complete;
}

} // namespace

QByteArray listRequest()
{
    return streamed([](QDataStream& out) { out << QStringLiteral("getAppList"); });
}

QByteArray applicationRequest(qint16 ruId, const QString& path)
{
    return streamed([&](QDataStream& out) { out << QStringLiteral("getApp") << ruId << path; });
}

MessageReader::Result MessageReader::read(const char* data, int size, Archive archive)
{
    Result result;
    Cursor cursor(data, qMax(size, 0));
    if (!carryOn(cursor.readString(&result.type, &result.reason), &result)
        || !carryOn(cursor.readInt32(&result.dataSize), &result)) {
        result.bytesNeeded = cursor.needed();
        return result;
    }
    result.headerRead = true;
    result.headerBytes = cursor.position();
    result.bytesAfterDataSize = cursor.remaining();
    result.message.dataSize = result.dataSize;

    if (result.type == QLatin1String(AppListType)) {
        if (result.dataSize > MaxListBytes) {
            result.reason = QStringLiteral("list of %1 bytes (limit %2)")
                                .arg(result.dataSize)
                                .arg(MaxListBytes);
            result.status = Status::Refused;
            return result;
        }
        readAppList(cursor, &result);
    } else if (result.type == QLatin1String(AppType)) {
        readApp(cursor, archive, &result);
    } else {
        result.reason = QStringLiteral("unknown message type \"%1\"").arg(result.type);
        result.status = Status::Refused;
    }
    if (result.status == Status::Complete) {
        result.consumed = cursor.position();
    } else {
        result.message = Message();
        if (result.status == Status::Incomplete)
            result.bytesNeeded = cursor.needed();
    }
    return result;
}

double MessageReader::progress(const Result& result)
{
    if (!result.headerRead || result.dataSize <= 0)
        return -1.0;
    return qMin(1.0, double(result.bytesAfterDataSize) / double(result.dataSize));
}

} // namespace PairProtocol
