#pragma once

#include <QByteArray>

// Bytes written as hexadecimal text in tests, blanks allowed between bytes
// ("40 00 82"): QByteArray::fromHex skips what is not a hex digit.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
