#pragma once

#include <QByteArray>

// Common face of the G-link header and of the message bodies whose layout
// belongs to the G-link itself: each can print itself to the debug log and
// give its bytes as they go on the wire (little-endian fields).
// Plain values, no Qt object: safe to copy between threads.
class GLinkData
{
public:
    virtual ~GLinkData() = default;
    virtual void print() const = 0;
    virtual QByteArray serialize() const = 0;
};
