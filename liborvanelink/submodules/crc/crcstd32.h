#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, register preset 0xFFFFFFFF, no
// reflection, no final XOR), carried as 4 bytes, most significant byte first.
// Closes every internal-link message and the G-link's headers and frames.
// Static functions only, no mutable state: safe from any thread.
class CrcStd32
{
public:
    CrcStd32() = delete;

    static constexpr quint32 Polynomial = 0x04C11DB7u;
    static constexpr quint32 InitialRegister = 0xFFFFFFFFu;
    static constexpr int CrcBytes = 4;

    // One entry per value of the register's top byte: one lookup per data byte.
    static const quint32 CRCTABLE[256];

    // Appends the CRC of `data` (4 bytes, most significant first).
    static void add(QByteArray& data);
    // Removes the last 4 bytes; fewer than 4 bytes are left as they are.
    static void remove(QByteArray& data);
    // True when `data` is not empty and its trailing 4 bytes are the CRC of
    // the bytes before them (the register runs to 0 over the whole array).
    static bool check(const QByteArray& data);
    // `check`, then `remove` whatever the result.
    static bool checkAndRemove(QByteArray& data);

    // The register after running over `length` bytes, starting from `crc`.
    // Lets a caller check or chain a CRC without copying its bytes.
    static quint32 calculate(const char* data, int length, quint32 crc = InitialRegister);
};
