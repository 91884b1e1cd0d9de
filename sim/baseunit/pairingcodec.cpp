#include "pairingcodec.h"

namespace PairingCodec {

namespace {

constexpr quint32 NullString = 0xFFFFFFFFu;
// Requests are short; anything longer is a broken client.
constexpr quint32 MaxRequestStringBytes = 8192;

bool takeUInt32(const QByteArray& bytes, int* at, quint32* value)
{
    if (bytes.size() - *at < 4)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + *at;
    *value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    *at += 4;
    return true;
}

// 1: read, 0: more bytes needed, -1: bad.
int takeString(const QByteArray& bytes, int* at, QString* text)
{
    quint32 length = 0;
    if (!takeUInt32(bytes, at, &length))
        return 0;
    if (length == NullString) {
        *text = QString();
        return 1;
    }
    if (length % 2 != 0 || length > MaxRequestStringBytes)
        return -1;
    if (quint32(bytes.size() - *at) < length)
        return 0;
    QString result;
    for (quint32 i = 0; i < length; i += 2)
        result.append(QChar(
            ushort((uchar(bytes.at(*at + int(i))) << 8) | uchar(bytes.at(*at + int(i) + 1)))));
    *at += int(length);
    *text = result;
    return 1;
}

} // namespace

QByteArray uint32(quint32 value)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(value >> 24);
    bytes[1] = char(value >> 16);
    bytes[2] = char(value >> 8);
    bytes[3] = char(value);
    return bytes;
}

QByteArray string(const QString& text)
{
    if (text.isNull())
        return uint32(NullString);
    QByteArray bytes = uint32(quint32(text.size()) * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

QByteArray byteArray(const QByteArray& bytes)
{
    if (bytes.isNull())
        return uint32(NullString);
    return uint32(quint32(bytes.size())) + bytes;
}

QByteArray reply(const QString& type, const QByteArray& body)
{
    return string(type) + uint32(quint32(body.size())) + body;
}

QByteArray appListBody(const QVector<Offer>& offers)
{
    QByteArray body = uint32(quint32(offers.size()));
    for (const Offer& offer : offers) {
        // QMap order: keys sorted.
        body += uint32(4);
        body += string(QStringLiteral("name")) + string(offer.name);
        body += string(QStringLiteral("pairAppPath")) + string(offer.pairAppPath);
        body += string(QStringLiteral("type")) + string(offer.type);
        body += string(QStringLiteral("version")) + string(offer.version);
    }
    return body;
}

QByteArray appBody(const QString& checksum, const QString& fileName, const QByteArray& archive)
{
    return string(checksum) + string(fileName) + byteArray(archive);
}

ReadStatus readRequest(const QByteArray& bytes, Request* request, int* consumed)
{
    int at = 0;
    QString word;
    int got = takeString(bytes, &at, &word);
    if (got <= 0)
        return got == 0 ? ReadStatus::Incomplete : ReadStatus::Bad;
    if (word == QLatin1String("getAppList")) {
        request->kind = Request::Kind::AppList;
        *consumed = at;
        return ReadStatus::Request;
    }
    if (word != QLatin1String("getApp"))
        return ReadStatus::Bad;
    if (bytes.size() - at < 2)
        return ReadStatus::Incomplete;
    const qint16 ruId = qint16((uchar(bytes.at(at)) << 8) | uchar(bytes.at(at + 1)));
    at += 2;
    QString path;
    got = takeString(bytes, &at, &path);
    if (got <= 0)
        return got == 0 ? ReadStatus::Incomplete : ReadStatus::Bad;
    request->kind = Request::Kind::App;
    request->ruId = ruId;
    request->path = path;
    *consumed = at;
    return ReadStatus::Request;
}

} // namespace PairingCodec
