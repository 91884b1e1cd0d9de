#include "orvane_id_socket.h"

#include "sockettext.h"

#include <QDateTime>
#include <QLocalSocket>
#include <QStringList>
#include <QtQml>

namespace {
constexpr const char* QmlModule = "Zelkora.Socket";
constexpr const char* QmlName = "JOQSocket";
constexpr int QmlMajor = 1;
constexpr int QmlMinor = 0;

const QString RegisterText = QStringLiteral("register");
const QString PingText = QStringLiteral("ping");
const QString HeartbeatText = QStringLiteral("heartbeat ");
} // namespace

orvane_id_socket::orvane_id_socket(QObject* parent)
    : QObject(parent)
    , l_socket(new QLocalSocket(this))
{
    // Every construction registers the type again: the type becomes known to
    // QML only once a program has built one instance.
    qmlRegisterType<orvane_id_socket>(QmlModule, QmlMajor, QmlMinor, QmlName);
    connect(l_socket, SIGNAL(readyRead()), this, SLOT(read()));
    update(RegisterText);
}

void orvane_id_socket::open()
{
    l_socket->connectToServer(QString::fromLatin1(ServerName), QIODevice::ReadWrite);
}

void orvane_id_socket::close()
{
    l_socket->close();
}

void orvane_id_socket::update(QString cmd)
{
    if (!l_socket->isOpen())
        open();
    // Written only to an open socket: with no server the text is lost without
    // a log line, as no identity server is an ordinary case.
    if (!l_socket->isOpen())
        return;
    l_socket->write(cmd.toUtf8());
    l_socket->flush();
}

QString orvane_id_socket::get_last()
{
    return last_line;
}

void orvane_id_socket::read()
{
    // Every text buffered is taken now, before any is handled: data left
    // behind would wait for the server's next write, and an answer may
    // reconnect the socket, which drops what it holds.
    QStringList texts;
    do {
        texts << SocketText::takeOne(l_socket);
    } while (l_socket->bytesAvailable() > 0);

    for (const QString& text : qAsConst(texts)) {
        last_line = text;
        emit hasNew();
        if (text == PingText)
            update(HeartbeatText + QString::number(QDateTime::currentMSecsSinceEpoch()));
    }
}
