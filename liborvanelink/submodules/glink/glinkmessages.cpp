/*
 * Turns the INIT and INITACK bodies into values and back, builds acknowledgement headers, and
 * names ids and link states for logs. Parsing goes through readLittleEndian with fixed offsets and
 * tolerates short bodies, while serializing appends the fields one after another. The offsets and
 * the order of the appends therefore describe the same layout and must change together.
 */
#include "glinkmessages.h"

#include <QDebug>
#include <QtEndian>

namespace {

// Reads a little-endian field that lies wholly inside `bytes`; a field cut
// off by the end of a short body reads as 0.
template<typename T> T readLittleEndian(const QByteArray& bytes, int offset)
{
    // The whole field must fit, not just its first byte: a quint16 at offset 4 of a 5-byte body
    // has 5 - 4 = 1 byte left, less than 2, and reads as 0.
    if (offset < 0 || bytes.size() - offset < int(sizeof(T)))
        return 0;
    return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(bytes.constData()) + offset);
}

// Writes at the current end of the array, so the order of the calls decides where a field lands on
// the wire.
template<typename T> void appendLittleEndian(QByteArray& bytes, T value)
{
    uchar buffer[sizeof(T)];
    qToLittleEndian<T>(value, buffer);
    bytes.append(reinterpret_cast<const char*>(buffer), int(sizeof(T)));
}

constexpr int MajVersionOffset = 0;
constexpr int MinVersionOffset = 1;
constexpr int RemoteIdOffset = 2;
constexpr int BaseIdOffset = 4;
constexpr int ChecksumOffset = 6;
constexpr int ErrorCodeOffset = 0;
constexpr int ErrorStringOffset = 2;

} // namespace

QString GLinkMsgIdToString(GLinkMsgId msgId)
{
    // Has no default case, so a compiler that checks enum switches can point out an enumerator
    // added without a name here. A byte outside the enum matches no case and falls through to the
    // critical line.
    switch (msgId) {
    case GLINK_MSG_ID_HEARTBEAT:
        return QStringLiteral("GLINK_MSG_ID_HEARTBEAT");
    case GLINK_MSG_ID_INIT:
        return QStringLiteral("GLINK_MSG_ID_INIT");
    case GLINK_MSG_ID_INITACK:
        return QStringLiteral("GLINK_MSG_ID_INITACK");
    case GLINK_MSG_ID_CMD:
        return QStringLiteral("GLINK_MSG_ID_CMD");
    case GLINK_MSG_ID_PERIODIC_DATA:
        return QStringLiteral("GLINK_MSG_ID_PERIODIC_DATA");
    case GLINK_MSG_ID_SERVICE_FORWARD:
        return QStringLiteral("GLINK_MSG_ID_SERVICE_FORWARD");
    case GLINK_MSG_ID_POWER_OFF:
        return QStringLiteral("GLINK_MSG_ID_POWER_OFF");
    case GLINK_MSG_ID_M_STOP:
        return QStringLiteral("GLINK_MSG_ID_M_STOP");
    case GLINK_MSG_BASE_STATUS:
        return QStringLiteral("GLINK_MSG_BASE_STATUS");
    case GLINK_MSG_ID_FALLBACK_DEINIT:
        return QStringLiteral("GLINK_MSG_ID_FALLBACK_DEINIT");
    case GLINK_MSG_ID_INVALID:
        return QStringLiteral("GLINK_MSG_ID_INVALID");
    }
    qCritical() << "Undefined GLinkMsgId" << int(msgId);
    return QStringLiteral("Undefined GLinkMsgId");
}

QString LINK_STATEtoString(LINK_STATE state)
{
    switch (state) {
    case LINK_STATE_NOT_CONFIGURED:
        return QStringLiteral("LINK_STATE_NOT_CONFIGURED");
    case LINK_STATE_OPERATIONAL:
        return QStringLiteral("LINK_STATE_OPERATIONAL");
    case LINK_STATE_LINK_ERROR:
        return QStringLiteral("LINK_STATE_LINK_ERROR");
    case LINK_STATE_DATA_ERROR:
        return QStringLiteral("LINK_STATE_DATA_ERROR");
    case LINK_STATE_PASSIVE:
        return QStringLiteral("LINK_STATE_PASSIVE");
    case LINK_STATE_LAST_VALUE:
        return QStringLiteral("LINK_STATE_LAST_VALUE");
    }
    return QStringLiteral("Undefined LINK_STATE");
}

// Repeats the id, by which handleAck() recognises the message, but stamps the local clock rather
// than echoing the sender's time.
GLinkAck::GLinkAck(const GLinkHeader& acked)
{
    size = 0;
    stream = acked.stream;
    msgId = acked.msgId;
    msgType = GLINK_MSG_TYPE_ACK;
    time = timeStamp();
}

GLinkInitMsg::GLinkInitMsg(const QByteArray& body)
    : majVersion(readLittleEndian<quint8>(body, MajVersionOffset))
    , minVersion(readLittleEndian<quint8>(body, MinVersionOffset))
    , remoteId(readLittleEndian<quint16>(body, RemoteIdOffset))
    , baseId(readLittleEndian<quint16>(body, BaseIdOffset))
{
    // Going byte by byte keeps the part of a cut-off digest that did arrive: a 10-byte body fills
    // entries 0 to 3 from bytes 6 to 9 and leaves the other twelve at 0.
    for (int i = 0; i < ChecksumBytes; ++i)
        configChecksum[size_t(i)] = readLittleEndian<quint8>(body, ChecksumOffset + i);
}

void GLinkInitMsg::print() const
{
    const QByteArray checksum(reinterpret_cast<const char*>(configChecksum.data()), ChecksumBytes);
    qDebug() << "GLinkInit:";
    qDebug().noquote().nospace() << "\tMajor version:\t" << majVersion;
    qDebug().noquote().nospace() << "\tMinor version:\t" << minVersion;
    qDebug().noquote().nospace() << "\tRemote id:\t" << remoteId;
    qDebug().noquote().nospace() << "\tBase ID:\t" << baseId;
    qDebug().noquote().nospace() << "\tConfig checksum:\t" << checksum.toHex();
}

QByteArray GLinkInitMsg::serialize() const
{
    // The appends give 1 + 1 + 2 + 2 + 16 = 22 bytes and must follow the order of the read offsets
    // 0, 1, 2, 4 and 6.
    QByteArray body;
    body.reserve(BodyBytes);
    body.append(char(majVersion));
    body.append(char(minVersion));
    appendLittleEndian<quint16>(body, remoteId);
    appendLittleEndian<quint16>(body, baseId);
    body.append(reinterpret_cast<const char*>(configChecksum.data()), ChecksumBytes);
    return body;
}

GLinkInitAck::GLinkInitAck(quint16 errorCode, const QByteArray& errorString)
    : errorCode(errorCode)
    , errorString(errorString)
{
}

// mid() yields an empty text for a body of 2 bytes or fewer. Zero padding is kept, so parsing a
// full 42-byte body gives an errorString of 40 bytes however short the message is.
GLinkInitAck::GLinkInitAck(const QByteArray& body)
    : errorCode(readLittleEndian<quint16>(body, ErrorCodeOffset))
    , errorString(body.mid(ErrorStringOffset))
{
}

void GLinkInitAck::print() const
{
    qDebug() << "GLinkInitAck:";
    qDebug().noquote().nospace() << "\tError code:\t" << errorCode;
    qDebug().noquote().nospace() << "\tError string:\t" << QString::fromLatin1(errorString);
}

QByteArray GLinkInitAck::serialize() const
{
    QByteArray body;
    body.reserve(BodyBytes);
    appendLittleEndian<quint16>(body, errorCode);
    // Cutting first keeps the padding length below from going negative. A 4-byte text gets 36
    // zeros; one of 40 bytes or more gets none, so a reader cannot count on a terminating zero.
    QByteArray text = errorString.left(errorStringMaxLength);
    text.append(QByteArray(errorStringMaxLength - text.size(), '\0'));
    body.append(text);
    return body;
}
