#pragma once

#include "glinkdata.h"
#include "glinkheader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

// The msgType byte of the G-link header.
enum GLinkMsgType : quint8 {
    GLINK_MSG_TYPE_MSG = 0, // a message with a body of `size` bytes
    GLINK_MSG_TYPE_ACK = 1 // acknowledges the msgId it repeats; size 0
};

// The msgId byte of the G-link header.
enum GLinkMsgId : quint8 {
    GLINK_MSG_ID_HEARTBEAT = 0, // 4 zero bytes; acknowledged, nothing else
    GLINK_MSG_ID_INIT = 1, // GLinkInitMsg, remote unit to base unit
    GLINK_MSG_ID_INITACK = 2, // GLinkInitAck, base unit's answer to INIT
    GLINK_MSG_ID_CMD = 3, // command bytes, opaque to the G-link
    GLINK_MSG_ID_PERIODIC_DATA = 4, // periodic-data tables, base unit to remote unit
    GLINK_MSG_ID_SERVICE_FORWARD = 5, // C-link service payload, either way
    GLINK_MSG_ID_POWER_OFF = 6, // not used; ignored by the remote unit
    GLINK_MSG_ID_M_STOP = 7, // empty; the remote unit's machine stop
    GLINK_MSG_BASE_STATUS = 8, // byte image of the base-to-remote status tags
    GLINK_MSG_ID_FALLBACK_DEINIT = 9, // empty; leaving the fallback tunnel
    GLINK_MSG_ID_INVALID = 255 // never sent; marks a queue entry not to send
};

// The health of a link, as tags g_link_status, eclink_status and
// eglink_stat_out carry it. A value below 2 counts as good.
typedef enum : int {
    LINK_STATE_NOT_CONFIGURED = 0,
    LINK_STATE_OPERATIONAL = 1,
    LINK_STATE_LINK_ERROR = 2,
    LINK_STATE_DATA_ERROR = 3,
    LINK_STATE_PASSIVE = 4,
    LINK_STATE_LAST_VALUE = 5 // end marker
} LINK_STATE;

// The enumerator's name; any other value logs a critical line and returns
// "Undefined GLinkMsgId".
QString GLinkMsgIdToString(GLinkMsgId msgId);
// The enumerator's name, or "Undefined LINK_STATE".
QString LINK_STATEtoString(LINK_STATE state);

// The acknowledgement of a received frame: a bare header (size 0, type ACK)
// repeating the stream and msgId of the header it acknowledges.
class GLinkAck : public GLinkHeader
{
public:
    GLinkAck() = default;
    explicit GLinkAck(const GLinkHeader& acked);
};

// The INIT body (22 bytes): the remote unit introduces itself.
//   0  1  majVersion      protocol major version (0)
//   1  1  minVersion      protocol minor version (0)
//   2  2  remoteId        the remote unit's id
//   4  2  baseId          the base unit's id
//   6 16  configChecksum  MD5 digest of the running application's directory
// A pure codec: bytes in, values out.
class GLinkInitMsg : public GLinkData
{
public:
    static constexpr int BodyBytes = 22;
    static constexpr int ChecksumBytes = 16;

    GLinkInitMsg() = default;
    // A body shorter than 22 bytes leaves the fields it does not fully hold
    // at 0; bytes beyond the 22 are ignored.
    explicit GLinkInitMsg(const QByteArray& body);

    void print() const override;
    QByteArray serialize() const override;

    quint8 majVersion = 0;
    quint8 minVersion = 0;
    quint16 remoteId = 0;
    quint16 baseId = 0;
    std::array<quint8, ChecksumBytes> configChecksum {};
};

// The INITACK body (42 bytes): the base unit's verdict on INIT.
//   0  2  errorCode    an ErrorCodes value (others may come)
//   2 40  errorString  Latin-1 text, zero-padded, cut to 40 bytes
// A pure codec: bytes in, values out.
class GLinkInitAck : public GLinkData
{
public:
    enum ErrorCodes : quint16 {
        NO_ERROR = 0,
        REMOTE_NOT_PAIRED = 1,
        PROTOCOL_VERSION_ERROR = 2,
        BU_NOT_READY = 3,
        APP_CHECKSUM_ERROR = 4,
        GENERAL_ERROR = 5
    };
    static constexpr int errorStringMaxLength = 40;
    static constexpr int BodyBytes = 2 + errorStringMaxLength;

    // Stores both as given; serialize() cuts and pads the text.
    GLinkInitAck(quint16 errorCode, const QByteArray& errorString);
    // errorCode from bytes 0 and 1 (0 when the body does not hold both);
    // errorString is everything from byte 2 on, uncut.
    explicit GLinkInitAck(const QByteArray& body);

    void print() const override;
    // Always 42 bytes.
    QByteArray serialize() const override;

    quint16 errorCode = 0;
    QByteArray errorString;
};
