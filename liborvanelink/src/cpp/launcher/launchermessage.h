#pragma once

#include <QObject>
#include <QString>

class QIODevice;

// One message of the launcher protocol: a command word, then optionally one
// blank and free-text data, sent as UTF-8 with no terminator. Built and read
// in the main thread of the program that uses it (launcher or facade).
class LauncherMessage : public QObject
{
    Q_OBJECT
public:
    // Parses a received text: the first whitespace-separated field is the
    // command, the rest (inner whitespace kept, outer whitespace dropped) the data.
    explicit LauncherMessage(QString message, QObject* parent = nullptr);
    // Takes the parts as given, without parsing or checking.
    LauncherMessage(QString command, QString data, QObject* parent = nullptr);

    // True when the command is one of the protocol's command words; warns otherwise.
    bool hasValidCommand() const;
    QString getCommand() const;
    QString getData() const;
    // The text form for sending: the command, or the command, a blank and the data.
    QString getMessage() const;

    // Takes one received text from a socket: the bytes up to and including the
    // first newline when it holds one, otherwise everything buffered, decoded
    // as UTF-8 up to the first NUL byte. Senders write each message in one
    // piece without a terminator; cutting at newlines keeps two messages that
    // arrive together apart when a sender does end them with one.
    static QString takeText(QIODevice* device);

    static const QString validCommands[10];

private:
    QString command;
    QString data;
};
