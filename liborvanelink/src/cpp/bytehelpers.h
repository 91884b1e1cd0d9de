#pragma once

#include <QByteArray>
#include <QtGlobal>

// Byte and bit-field helpers for process images and G-link bodies.
// Multi-byte values are little-endian unless BE (big-endian) is asked for.
// Readers read from the start of the array and never past its end: a byte the
// array lacks reads as 0. Broken preconditions (documented per function) are
// programming errors and end the process through myAssertFunc.

void appendUint16(QByteArray& data, const quint16 value);
void appendInt16(QByteArray& data, const qint16 value);
void appendUint32(QByteArray& data, const quint32 value);
void appendInt32(QByteArray& data, const qint32 value);

quint16 toUint16(const QByteArray& data, bool BE = false);
qint16 toInt16(const QByteArray& data, bool BE = false);
quint32 toUint32(const QByteArray& data, bool BE = false);
qint32 toInt32(const QByteArray& data, bool BE = false);
// Requires exactly one byte.
quint8 toUint8(const QByteArray& data);
// Requires exactly one byte.
qint8 toInt8(const QByteArray& data);
unsigned char toUnsignedChar(const QByteArray& data);
char toChar(const QByteArray& data);
float toFloat(const QByteArray& data, bool BE = false);
double toDouble(const QByteArray& data, bool BE = false);

QByteArray reverseQBytearray(const QByteArray& data);

// Bit bitNumber of a 1-4 byte field; requires bitNumber < 8 x size.
bool getBitValue(const QByteArray& data, quint32 bitNumber, bool BE = false);
// bitFieldLen bits of inputData from startBit, moved down to bit 0. A start
// of 32 or more gives 0; a length of 32 or more keeps all bits left.
quint32 getUintFromBits(const quint32 inputData, quint32 startBit, quint32 bitFieldLen);
// Signed bit field of a 1-4 byte field, sign-extended from its top bit.
// Requires startBit + bitFieldLen <= 8 x size.
qint32 getIntFromBits(const QByteArray inputData, quint32 startBit, quint32 bitFieldLen,
                      bool BE = false);
