#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// The launcher's message handler: every message of the process (its own and
// Qt's) as one line on standard error, filtered by the verbosity that
// ZKDEBUG gives at the first message. One instance serves the process (the
// launcher logs from its one thread); tests make their own to see the lines.
class LauncherLog
{
public:
    explicit LauncherLog(std::FILE* out = stderr);

    // Writes the message's line, if its level shows it; a fatal message then
    // aborts the process.
    void write(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // The line for a message without its newline, or a null array when the
    // verbosity hides it. Reads ZKDEBUG on its first call.
    QByteArray format(QtMsgType type, const QMessageLogContext& context, const QString& message);

    bool levelRead() const { return levelKnown; }
    int level() const { return verbosity; }

    // Installs the process's instance as Qt's message handler.
    static void install();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void readLevel();

    std::FILE* out;
    // "Not read yet" is kept apart from the level, so any number ZKDEBUG
    // holds is a level and ZKDEBUG is read once.
    bool levelKnown = false;
    int verbosity = 0;
    QByteArray programName; // local 8-bit
};
