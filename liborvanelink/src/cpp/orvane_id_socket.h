#pragma once

#include <QObject>
#include <QString>

class QLocalSocket;

// The client of the identity server, a local-socket server outside this
// system ("orvane_id_server"), for QML: each construction registers the type
// as JOQSocket 1.0 in Zelkora.Socket and announces itself with "register".
// Answers the server's "ping" with "heartbeat " and the time in ms since the
// epoch. Texts are UTF-8 with no terminator, one write each. Lives in the
// thread that constructs it (for QML, the main thread).
class orvane_id_socket : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* ServerName = "orvane_id_server";

    explicit orvane_id_socket(QObject* parent = nullptr);

    // Connects to the identity server for reading and writing.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // Sends `cmd`, connecting first when the socket is not open. With no
    // server the text is lost, silently; the next call tries again.
    Q_INVOKABLE void update(QString cmd);
    Q_INVOKABLE QString get_last();

signals:
    // A text has been received and stored: get_last() returns it.
    void hasNew();

public slots:
    void read();

private:
    QString last_line;
    QLocalSocket* l_socket;
};
