// The floor for bench_jsonpush: a bare QWebSocketServer that broadcasts, for
// each byte on stdin, one text of the given size shaped like a triggered push
// of the JSON push interface, with the monotonic time in the stamp tag's
// member. No tag, no JSON document, no bounds. The end of stdin ends it.
// Prints "ready <port>" once it listens.
// Usage: bench_jsonpush_bare --port PORT --bytes SIZE
#include "jsonpushbench.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    int port = 0;
    int bytes = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--bytes") && i + 1 < argc) {
            bytes = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s --port PORT --bytes SIZE\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    // Outlives the server, whose end disconnects the clients.
    QList<QWebSocket*> clients;
    QWebSocketServer server(QStringLiteral("bench_jsonpush_bare"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "bench_jsonpush_bare: cannot listen on port %d\n", port);
        return 1;
    }
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* client = server.nextPendingConnection()) {
            clients.append(client);
            QObject::connect(client, &QWebSocket::disconnected, [&clients, client] {
                clients.removeAll(client);
                client->deleteLater();
            });
        }
    });

    const QString tag = JsonPushBench::stampTag();
    quint8 counter = 0;
    JsonPushBench::onPushCommands(&app, [&] {
        const qint64 stamp = JsonPushBench::monotonicStamp();
        ++counter;
        QString text = QStringLiteral("{\"counter\":") + QString::number(counter)
            + QStringLiteral(",\"msgtype\":\"processdata\",\"payload\":{\"") + tag
            + QStringLiteral("\":") + QString::number(stamp) + QStringLiteral(",\"pad\":\"");
        const QString end = QStringLiteral("\"},\"trigger\":\"") + tag + QStringLiteral("\"}");
        text += QString(qMax(0, bytes - text.size() - end.size()), QLatin1Char('x')) + end;
        for (QWebSocket* client : qAsConst(clients))
            client->sendTextMessage(text);
    });
    std::printf("ready %d\n", int(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
