#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// The base unit's own G-link codec: the 17-byte header, the frame around a
// body, the CRC-32/MPEG-2 they carry (computed here four bits at a time, on
// purpose unlike the library's code) and the bodies the server builds or
// reads. All multi-byte fields are little-endian except the CRCs, which go
// most significant byte first. Pure functions, no state.

// One decoded header. `time` is the sender's clock (low 32 bits of ms since
// 1970); the reserved bytes are not kept.
struct BaseUnitHeader
{
    quint16 size = 0;
    quint8 stream = 0;
    quint8 msgId = 0;
    quint8 msgType = 0;
    quint32 time = 0;
};

// An INIT body as the server reads it.
struct BaseUnitInit
{
    quint8 majVersion = 0;
    quint8 minVersion = 0;
    quint16 remoteId = 0;
    quint16 baseId = 0;
    QByteArray digest; // 16 raw bytes (zero-filled when the body is short)
};
Q_DECLARE_METATYPE(BaseUnitInit)

class BaseUnitCodec
{
public:
    BaseUnitCodec() = delete;

    // Message types and ids (header bytes 4 and 3).
    enum MsgType : quint8 { TypeMsg = 0, TypeAck = 1 };
    enum MsgId : quint8 {
        Heartbeat = 0,
        Init = 1,
        InitAck = 2,
        Cmd = 3,
        PeriodicData = 4,
        ServiceForward = 5,
        PowerOff = 6,
        MachineStop = 7,
        BaseStatus = 8,
        FallbackDeinit = 9
    };
    static QString msgIdName(quint8 msgId); // "HEARTBEAT" ... "FALLBACK_DEINIT", else "ID <n>"

    static constexpr int HeaderBytes = 17;
    static constexpr int HeaderCrcOffset = 13;
    static constexpr int CrcBytes = 4;
    static constexpr int AckFrameBytes = HeaderBytes + CrcBytes;
    static constexpr int HeartbeatBodyBytes = 4;
    static constexpr int InitBodyBytes = 22;
    static constexpr int DigestBytes = 16;
    static constexpr int InitAckBodyBytes = 42;
    static constexpr int InitAckTextBytes = 40;
    static constexpr int EcBlockBytes = 200; // table bytes per EC periodic-data block

    // CRC-32/MPEG-2 of `bytes` (preset all ones, not reflected, no final xor).
    static quint32 crc(const QByteArray& bytes);
    static void appendCrc(QByteArray* bytes); // most significant byte first

    // The stream byte a sender puts in a message's header: 0 for CMD, else 1.
    static quint8 streamFor(quint8 msgId) { return msgId == Cmd ? 0 : 1; }
    // 17 bytes: the fields, 4 reserved zero bytes and the header CRC.
    static QByteArray encodeHeader(const BaseUnitHeader& header);
    // False when fewer than 17 bytes are given or the header CRC is wrong;
    // reads the first 17 bytes only.
    static bool decodeHeader(const QByteArray& bytes, BaseUnitHeader* header);

    // A whole frame: header (size taken from the body), body, frame CRC.
    static QByteArray frame(BaseUnitHeader header, const QByteArray& body);
    // A message frame with the stream byte of `msgId`, type MSG and `time`.
    static QByteArray message(quint8 msgId, const QByteArray& body, quint32 time = 0);
    // An acknowledgement of `acked`: same stream and msgId, type ACK, size 0.
    static QByteArray ack(quint8 msgId, quint8 stream, quint32 time = 0);
    // True when the last four bytes are the CRC of all before them.
    static bool frameCrcOk(const QByteArray& frame);

    // Damaged copies of a frame for fault injection: one bit of the frame CRC
    // flipped, or one bit of the header CRC flipped (the frame CRC then is
    // wrong as well, as it covers the header).
    static QByteArray withBadFrameCrc(QByteArray frame);
    static QByteArray withBadHeaderCrc(QByteArray frame);

    // The low 32 bits of the ms since 1970-01-01 UTC.
    static quint32 timeStamp();

    // Bodies.
    static BaseUnitInit decodeInit(const QByteArray& body); // short bodies: missing fields 0
    static QByteArray encodeInit(const BaseUnitInit& init);
    // 42 bytes: code, then the text cut or zero-padded to 40 bytes.
    static QByteArray encodeInitAck(quint16 code, const QByteArray& text);
    static bool decodeInitAck(const QByteArray& body, quint16* code, QByteArray* text);
    // PERIODIC_DATA: the EG table in one body (origin 0), or the EC table as
    // its numbered blocks of 200 bytes (origin 1, total size, block number,
    // a reserved zero byte, the block's bytes).
    static QByteArray periodicEg(const QByteArray& table);
    static QList<QByteArray> periodicEcBlocks(const QByteArray& table);
};
