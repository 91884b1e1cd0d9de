#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One line of a Motorola S-record file, checked and decoded: a pure codec
// (text in, record or error text out). ReadFile turns its errors into the
// programmer's fatal messages. Any thread.
//
// Line shape: 'S', the type character, then hexadecimal byte pairs: the count
// byte, the address (2, 3 or 4 bytes, most significant first), the data and
// the checksum. The count covers address, data and checksum; the checksum
// makes the sum of all pairs from the count byte on equal 0xFF (mod 256).
class SRecordLine
{
public:
    enum class Kind {
        Invalid, // see error()
        Header, // S0
        Data, // S1, S2, S3
        End // S7, S8, S9
    };

    // Checks and decodes `line` (terminator already removed). `lineNumber`
    // counts from 1 and only goes into the error text.
    static SRecordLine parse(const QString& line, quint32 lineNumber);
    // The same for a line as bytes from the file (each byte one Latin-1
    // character): no string is built for a line that is valid.
    static SRecordLine parse(const QByteArray& line, quint32 lineNumber);

    Kind kind() const { return recordKind; }
    bool isValid() const { return recordKind != Kind::Invalid; }
    // The error text, naming the line number; empty when valid.
    QString error() const { return errorText; }
    QChar type() const { return typeCharacter; }
    // Data records only: target address of the first data byte, and the bytes.
    quint32 address() const { return recordAddress; }
    QByteArray data() const { return recordData; }

private:
    static SRecordLine failure(const QString& text);
    template<typename Text> static SRecordLine parseText(const Text& line, quint32 lineNumber);

    Kind recordKind = Kind::Invalid;
    QString errorText;
    QChar typeCharacter;
    quint32 recordAddress = 0;
    QByteArray recordData;
};
