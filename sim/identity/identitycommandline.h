#pragma once

#include "simcommandline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What identity-sim is asked to do, read from its command line by a pure
// parser; main applies it to an IdentityServer.
struct IdentitySimOptions
{
    // A text to send at a time after the start, in ms.
    struct TimedText
    {
        int atMs = 0;
        QByteArray text;
    };

    QString name; // the local socket's name
    QVector<TimedText> sends;
    int repeatPeriodMs = 0; // 0: no repeated text
    QByteArray repeatText;
    QVector<int> closeAtMs;
    int exitAfterMs = -1; // -1: runs until a signal
    bool quiet = false;
};

namespace IdentityCommandLine {

// Parses `arguments` (the program first). On Run, `options` holds the result.
SimCommandLine::ParseResult parse(const QStringList& arguments, IdentitySimOptions* options);

// A text as the command line writes it: "\n", "\r", "\t", "\0" and "\\" stand
// for their bytes; UTF-8 otherwise. False for any other backslash.
bool unescape(const QString& written, QByteArray* text);
// The other way round, for the log: the same escapes, and "\xHH" for any other
// control byte.
QString escape(const QByteArray& text);

} // namespace IdentityCommandLine
