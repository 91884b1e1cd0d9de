#pragma once

#include <QByteArray>
#include <QObject>

// Turns a message with its CRC into an internal-link frame (start byte,
// byte-stuffed body, end byte) and back. No state; owned by the transport
// layer and lives in the service thread.
//
// Stuffing: each 0x0A, 0x82 or 0x90 of the body becomes 0x90 followed by the
// byte XOR 0x80, so 0x0A appears only as a frame's last byte and 0x82 only as
// its first. Unstuffing checks nothing: a damaged frame gives a damaged
// message, which the CRC check rejects.
class FrameLayer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint8 stx = 0x82; // start byte
    static constexpr quint8 etx = 0x0A; // end byte
    static constexpr quint8 dle = 0x90; // escape byte
    static constexpr quint8 EscapeXor = 0x80;

    enum Action { ADD = 0, REMOVE = 1 };

    explicit FrameLayer(QObject* parent = nullptr);

    // The frame for a message with its CRC: stx, stuffed data, etx.
    QByteArray add(QByteArray data);
    // The message with its CRC from a received frame.
    QByteArray remove(QByteArray data);
    // Stuffs (ADD) or unstuffs (REMOVE) `data`. Unstuffing drops every 0x82
    // and 0x0A, decodes each 0x90 with the byte after it, and drops a 0x90
    // that ends the data. One allocation per call, none per byte.
    QByteArray parseData(QByteArray data, Action action);
};
