#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class SRecordLine;

// The firmware image read from a Motorola S-record file: one contiguous run of
// bytes from the first data record's address, gaps filled with 0xFF. The whole
// file is read and checked before the programmer talks to the target; every
// fault ends the program with a fatal message that names the line.
// Plain class, the programmer's only thread.
class ReadFile
{
public:
    // A guard against files whose records jump far apart: padding the gap
    // would take that much memory. No supported device has more flash than
    // this, so such an image could never be programmed anyway.
    static constexpr int MaxImageSize = 16 * 1024 * 1024;
    static constexpr char GapFill = char(0xFF);

    // Reads and checks the whole file (name up to its first zero byte, UTF-8).
    void processFile(const QByteArray& fileName);
    // Checks one line and adds its data; lines count from 1. Fatal on a fault.
    void addProgramFileRecord(const QString& str, quint32 lineNumber);
    // The same checks and additions, returning the fault's text instead of
    // ending the program (empty on success).
    QString addRecord(const QString& str, quint32 lineNumber);
    // The same for a line as the file's bytes (terminator removed).
    QString addRecord(const QByteArray& line, quint32 lineNumber);

    quint32 dataOffset() const { return fileDataOffset; }
    QByteArray data() const { return fileData; }

private:
    QString addParsed(const SRecordLine& record, quint32 lineNumber);

    quint32 fileDataOffset = 0; // target address of fileData[0]; 0 while empty
    QByteArray fileData;
};
