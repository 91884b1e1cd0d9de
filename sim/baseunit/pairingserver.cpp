#include "pairingserver.h"

#include "pairingtarwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int TarWaitMs = 60000;
constexpr quint32 OversizeCount = 100000;
constexpr quint32 OversizeBytes = 0x7FFFFFF0u;
// Off the 512-byte blocks of a tar archive, so the cut lands inside a block.
constexpr int CutOffsetBytes = 100;
// A reply type the protocol does not have.
const QString UnknownType = QStringLiteral("appInfo");

QString hexMd5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

PairingServer::PairingServer(QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &PairingServer::accept);
}

PairingServer::~PairingServer() = default;

bool PairingServer::listen(const QHostAddress& address, quint16 port)
{
    if (!address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("refusing to listen on %1: loopback (127.0.0.0/8) only")
                    .arg(address.toString());
        return false;
    }
    if (!server->listen(address, port)) {
        error = server->errorString();
        return false;
    }
    return true;
}

void PairingServer::close()
{
    server->close();
    dropConnections();
}

QHostAddress PairingServer::address() const
{
    return server->serverAddress();
}

quint16 PairingServer::port() const
{
    return server->serverPort();
}

void PairingServer::dropConnections()
{
    const QList<Connection> open = connections;
    connections.clear();
    for (const Connection& connection : open) {
        connection.socket->disconnect(this);
        connection.socket->abort();
        connection.socket->deleteLater();
    }
}

QByteArray PairingServer::packDirectory(const QString& directory)
{
    const QFileInfo info(directory);
    QProcess tar;
    tar.setWorkingDirectory(info.absolutePath());
    tar.start(QStringLiteral("tar"),
              { QStringLiteral("-cf"), QStringLiteral("-"), info.fileName() });
    if (!tar.waitForFinished(TarWaitMs) || tar.exitStatus() != QProcess::NormalExit
        || tar.exitCode() != 0)
        return QByteArray();
    return tar.readAllStandardOutput();
}

void PairingServer::accept()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        Connection connection;
        connection.socket = socket;
        connections.append(connection);
        emit logLine(QStringLiteral("pairing-sim: connection from %1")
                         .arg(socket->peerAddress().toString()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            for (int i = 0; i < connections.size(); ++i) {
                if (connections.at(i).socket == socket) {
                    connections.removeAt(i);
                    break;
                }
            }
            emit logLine(QStringLiteral("pairing-sim: connection closed"));
            socket->deleteLater();
        });
    }
}

PairingServer::Connection* PairingServer::find(QTcpSocket* socket)
{
    for (Connection& connection : connections) {
        if (connection.socket == socket)
            return &connection;
    }
    return nullptr;
}

void PairingServer::readFrom(QTcpSocket* socket)
{
    Connection* connection = find(socket);
    if (!connection)
        return;
    connection->received += socket->readAll();
    for (;;) {
        PairingCodec::Request request;
        int consumed = 0;
        const PairingCodec::ReadStatus status
            = PairingCodec::readRequest(connection->received, &request, &consumed);
        if (status == PairingCodec::ReadStatus::Incomplete)
            return;
        if (status == PairingCodec::ReadStatus::Bad) {
            emit logLine(QStringLiteral("pairing-sim: bad request, closing"));
            socket->abort();
            return;
        }
        connection->received.remove(0, consumed);
        Record record { socket->peerAddress(), request };
        seen.append(record);
        if (request.kind == PairingCodec::Request::Kind::AppList)
            emit logLine(
                QStringLiteral("pairing-sim: getAppList from %1").arg(record.peer.toString()));
        else
            emit logLine(QStringLiteral("pairing-sim: getApp ruId %1 path \"%2\" from %3")
                             .arg(request.ruId)
                             .arg(request.path, record.peer.toString()));
        emit requestReceived(record);
        answer(*connection, request);
        connection = find(socket);
        if (!connection)
            return;
    }
}

QByteArray PairingServer::oversizeReply() const
{
    using namespace PairingCodec;
    const QByteArray& kind = scripted.oversizeKind;
    QByteArray body;
    QString type = QStringLiteral("appList");
    if (kind == "list-count") {
        body = uint32(OversizeCount);
    } else if (kind == "map-entries") {
        body = uint32(1) + uint32(OversizeCount);
    } else if (kind == "string") {
        body = uint32(1) + uint32(1) + uint32(OversizeBytes);
    } else if (kind == "odd-string") {
        body = uint32(1) + uint32(1) + uint32(3) + QByteArray("abc");
    } else if (kind == "archive") {
        type = QStringLiteral("app");
        body = string(QStringLiteral("0")) + string(QStringLiteral("App")) + uint32(OversizeBytes);
    } else {
        return QByteArray();
    }
    return reply(type, body);
}

void PairingServer::answer(Connection& connection, const PairingCodec::Request& request)
{
    using namespace PairingCodec;
    if (!scripted.oversizeKind.isEmpty()) {
        send(connection, oversizeReply());
        return;
    }
    if (request.kind == Request::Kind::AppList) {
        sendList(connection);
        if (scripted.appWithList && !served.isEmpty())
            sendApplication(connection, served.first().offer.pairAppPath);
        return;
    }
    if (scripted.listBeforeApp)
        sendList(connection);
    if (!sendApplication(connection, request.path))
        emit logLine(QStringLiteral("pairing-sim: nothing to send for \"%1\"").arg(request.path));
}

void PairingServer::sendList(Connection& connection)
{
    using namespace PairingCodec;
    QVector<Offer> offers;
    for (const ServedApp& app : served)
        offers.append(app.offer);
    send(
        connection,
        reply(scripted.unknownType ? UnknownType : QStringLiteral("appList"), appListBody(offers)));
}

bool PairingServer::sendApplication(Connection& connection, const QString& path)
{
    using namespace PairingCodec;
    QByteArray archive;
    QString fileName;
    for (const ServedApp& app : served) {
        if (app.offer.pairAppPath == path) {
            fileName = QFileInfo(app.directory).fileName();
            archive = scripted.hostileKind.isEmpty()
                ? packDirectory(app.directory)
                : PairingTarWriter::hostile(scripted.hostileKind, fileName.toUtf8());
            break;
        }
    }
    if (archive.isEmpty())
        return false;
    if (scripted.cutArchive)
        archive = archive.left(archive.size() / 2 + CutOffsetBytes);
    QString checksum = hexMd5(archive) + QStringLiteral("  -");
    if (scripted.wrongChecksum)
        checksum = hexMd5(archive + "x");
    if (scripted.overrideFileName)
        fileName = scripted.fileName;
    send(connection,
         reply(scripted.unknownType ? UnknownType : QStringLiteral("app"),
               appBody(checksum, fileName, archive)));
    return true;
}

void PairingServer::send(Connection& connection, const QByteArray& bytes)
{
    QTcpSocket* socket = connection.socket;
    if (scripted.closeMidMessage) {
        scripted.closeMidMessage = false;
        socket->write(bytes.left(bytes.size() / 2));
        socket->flush();
        emit logLine(QStringLiteral("pairing-sim: closing mid-message"));
        socket->disconnectFromHost();
        return;
    }
    if (scripted.chunkBytes <= 0) {
        socket->write(bytes);
        return;
    }
    connection.pending += bytes;
    if (!connection.timerRunning) {
        connection.timerRunning = true;
        QTimer::singleShot(scripted.intervalMs, socket, [this, socket] { drain(socket); });
    }
}

void PairingServer::drain(QTcpSocket* socket)
{
    Connection* connection = find(socket);
    if (!connection)
        return;
    const QByteArray piece = connection->pending.left(scripted.chunkBytes);
    connection->pending.remove(0, piece.size());
    socket->write(piece);
    socket->flush();
    if (connection->pending.isEmpty()) {
        connection->timerRunning = false;
        return;
    }
    QTimer::singleShot(scripted.intervalMs, socket, [this, socket] { drain(socket); });
}
