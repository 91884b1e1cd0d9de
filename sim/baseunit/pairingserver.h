#pragma once

#include "pairingcodec.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class QTcpServer;
class QTcpSocket;

// The base unit's pairing server, simulated: listens on a loopback address
// (port 9123 by default), answers "getAppList" with its offers and "getApp"
// with the offered directory packed by the system's tar and its MD5 digest in
// hexadecimal. Records every request and can be scripted to misbehave. Lives
// in the thread that creates it.
class PairingServer : public QObject
{
    Q_OBJECT
public:
    struct ServedApp
    {
        PairingCodec::Offer offer;
        QString directory; // packed for "getApp" with offer.pairAppPath
    };

    struct Faults
    {
        bool wrongChecksum = false;
        bool overrideFileName = false;
        QString fileName;
        // Serve this hostile archive (PairingTarWriter) instead of the directory.
        QByteArray hostileKind;
        // Serve the directory's archive cut off in its middle (not on a block
        // boundary), with the checksum of the bytes sent: sound in transit,
        // damaged as an archive.
        bool cutArchive = false;
        // Answer every request with a reply whose counts or lengths exceed
        // the client's bounds: "list-count", "map-entries", "string",
        // "archive", "odd-string".
        QByteArray oversizeKind;
        bool unknownType = false;
        // Follow every list with the first offer's application, unasked.
        bool appWithList = false;
        // Send a list before the application a "getApp" asks for.
        bool listBeforeApp = false;
        // Write replies in pieces of chunkBytes, intervalMs apart (0: whole).
        int chunkBytes = 0;
        int intervalMs = 1;
        // Close the connection half-way through the next reply.
        bool closeMidMessage = false;
    };

    struct Record
    {
        QHostAddress peer;
        PairingCodec::Request request;
    };

    explicit PairingServer(QObject* parent = nullptr);
    ~PairingServer() override;

    // Refuses any address outside 127.0.0.0/8.
    bool listen(const QHostAddress& address, quint16 port = PairingCodec::DefaultPort);
    void close();
    QString errorString() const { return error; }
    QHostAddress address() const;
    quint16 port() const;

    void setOffers(const QVector<ServedApp>& apps) { served = apps; }
    Faults& faults() { return scripted; }
    QVector<Record> records() const { return seen; }
    int connectionCount() const { return connections.size(); }
    // Closes every open connection (the base unit dropping the cable).
    void dropConnections();

    // The archive and checksum the server sends for `directory` (tar -cf of
    // it from its parent), or an empty archive when tar fails.
    static QByteArray packDirectory(const QString& directory);

signals:
    void logLine(const QString& line);
    void requestReceived(const PairingServer::Record& record);

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray received;
        QByteArray pending;
        bool timerRunning = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(Connection& connection, const PairingCodec::Request& request);
    void sendList(Connection& connection);
    bool sendApplication(Connection& connection, const QString& path);
    QByteArray oversizeReply() const;
    void send(Connection& connection, const QByteArray& bytes);
    void drain(QTcpSocket* socket);
    Connection* find(QTcpSocket* socket);

    QTcpServer* server = nullptr;
    QList<Connection> connections;
    QVector<ServedApp> served;
    Faults scripted;
    QVector<Record> seen;
    QString error;
};
