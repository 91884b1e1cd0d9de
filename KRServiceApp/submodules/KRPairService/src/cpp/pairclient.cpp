#include "pairclient.h"

#include "configfile.h"
#include "pairapplication.h"
#include "pairarchive.h"
#include "paircheck.h"
#include "pairmessagereader.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QQmlEngine>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char* const BaseUnitIdKey = "BUID";
const char* const AppCsvPath = "/config/app.csv";

} // namespace

PairClient::PairClient(QObject* parent)
    : QObject(parent)
    , tcpSocket(new QTcpSocket(this))
    , serverIP(HostSeam::baseUnitAddress())
    , archiving(new PairArchive(this))
    , checkForNewAppsTimer(new QTimer(this))
{
    qmlRegisterType<PairApplication>("Zelkora.Pair.Client", 1, 0, "Application");

    connect(tcpSocket, &QTcpSocket::connected, this, &PairClient::socketConnected);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &PairClient::readData);
    connect(tcpSocket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error), this,
            &PairClient::displayError);
    connect(tcpSocket, &QTcpSocket::disconnected, this, &PairClient::connectionLost);
    connect(archiving, &PairArchive::extractedTarReady, this, &PairClient::archiveExtractRead);
    connect(archiving, &PairArchive::createdTarReady, this, &PairClient::archiveRead);
    connect(archiving, &PairArchive::jobFailed, this, &PairClient::installationFailed);
    connect(checkForNewAppsTimer, &QTimer::timeout, this, &PairClient::checkForNewAppsTimerSlot);
    connect(this, &PairClient::pairStarted, this, &PairClient::doOnPairStartedSlot);
    connect(this, &PairClient::pairFinished, this, &PairClient::doOnPairFinishedSlot);

    checkForNewAppsTimer->start(PollMs);
    reconnect();
}

PairClient::~PairClient()
{
    tcpSocket->disconnect(this);
    qDeleteAll(appList);
}

QHostAddress PairClient::cableAddress()
{
    const QNetworkInterface cable
        = QNetworkInterface::interfaceFromName(QLatin1String(CableInterface));
    QHostAddress found;
    int count = 0;
    for (const QNetworkAddressEntry& entry : cable.addressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
            found = entry.ip();
            ++count;
        }
    }
    return count == 1 ? found : QHostAddress();
}

quint32 PairClient::baseUnitId(const QString& appCsvPath)
{
    if (!QFileInfo(appCsvPath).isFile())
        return 0;
    const ConfigFile table(appCsvPath);
    const QString key = QLatin1String(BaseUnitIdKey);
    if (!table.keyExists(key) || !table.columnExists(QStringLiteral("tag"))
        || !table.columnExists(QStringLiteral("value")))
        return 0;
    bool ok = false;
    const quint32 id = table.getValue(key, QStringLiteral("value")).toUInt(&ok, 10);
    return ok ? id : 0;
}

void PairClient::reconnect()
{
    tcpSocket->abort();
    connected = false;
    received.clear();
    const QHostAddress cable = cableAddress();
    if (cable.isNull()) {
        qInfo().noquote() << "No ip address";
        return;
    }
    if (serverIP.isNull()) {
        qWarning().noquote() << "pairclient: no base unit address to connect to";
        return;
    }
    if (!tcpSocket->bind(cable)) {
        qWarning().noquote() << "Failed to bind to ip address";
        return;
    }
    tcpSocket->connectToHost(serverIP, PairProtocol::ServerPort, QIODevice::ReadWrite);
}

void PairClient::pairApp(QString path, quint16 ruId)
{
    qDebug() << "ruId:" << ruId;
    if (installing) {
        qWarning().noquote() << "pairclient: an installation is under way, not fetching" << path;
        return;
    }
    emit pairStarted();
    if (!connected) {
        qWarning().noquote() << "pairclient: not connected to the base unit, cannot fetch" << path;
        emit pairFinished();
        return;
    }
    appRequested = true;
    tcpSocket->write(PairProtocol::applicationRequest(qint16(ruId), path));
}

QList<QObject*> PairClient::getAppList(QString type)
{
    if (type != QLatin1String("user") && type != QLatin1String("system"))
        return appList;
    QList<QObject*> chosen;
    for (QObject* entry : appList) {
        if (static_cast<PairApplication*>(entry)->getType() == type)
            chosen.append(entry);
    }
    return chosen;
}

void PairClient::socketConnected()
{
    qDebug().noquote() << "------PairClient::socketConnected";
    connected = true;
}

void PairClient::readData()
{
    received += tcpSocket->readAll();
    bool progressTold = false;
    while (!received.isEmpty()) {
        const PairProtocol::MessageReader::Result result
            = PairProtocol::MessageReader::read(received);
        if (!progressTold && result.headerRead) {
            progressTold = true;
            const double progress = PairProtocol::MessageReader::progress(result);
            if (progress >= 0)
                emit pairProgressChanged(progress);
        }
        if (result.status == PairProtocol::MessageReader::Status::Incomplete)
            return;
        if (result.status == PairProtocol::MessageReader::Status::Refused) {
            dropConnection(result.reason);
            return;
        }
        received.remove(0, result.consumed);
        if (result.message.kind == PairProtocol::Message::Kind::AppList)
            takeList(result.message.applications);
        else
            takeApplication(result.message.checksum, result.message.fileName,
                            result.message.archive);
    }
}

void PairClient::displayError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::RemoteHostClosedError:
        break;
    case QAbstractSocket::HostNotFoundError:
        qDebug().noquote()
            << "The host was not found. Please check the host name and port settings.";
        break;
    case QAbstractSocket::ConnectionRefusedError:
        qDebug().noquote()
            << "The connection was refused by the peer. Make sure the server is running, "
               "and check that the host name and port/r/nsettings are correct.";
        break;
    default:
        qDebug() << "The following error occurred: " << tcpSocket->errorString();
        break;
    }
    connectionLost();
}

void PairClient::connectionLost()
{
    connected = false;
    received.clear();
    if (appRequested) {
        appRequested = false;
        qWarning().noquote() << "pairclient: the connection was lost before the application came";
        emit pairFinished();
    }
}

void PairClient::dropConnection(const QString& why)
{
    qWarning().noquote() << "pairclient: closing the connection:" << why;
    tcpSocket->abort();
    connectionLost();
}

void PairClient::clearList()
{
    // QML may still hold the entries until it has seen the change.
    const QList<QObject*> previous = appList;
    appList.clear();
    emit applicationListChanged();
    for (QObject* entry : previous)
        entry->deleteLater();
}

void PairClient::takeList(const QVector<QMap<QString, QString>>& applications)
{
    emit pairFileTransferFinished();
    const QList<QObject*> previous = appList;
    appList.clear();
    for (const QMap<QString, QString>& map : applications) {
        auto* entry = new PairApplication(
            map.value(QStringLiteral("name")), map.value(QStringLiteral("version")),
            map.value(QStringLiteral("type")), map.value(QStringLiteral("pairAppPath")));
        QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
        appList.append(entry);
    }
    emit applicationListChanged();
    for (QObject* entry : previous)
        entry->deleteLater();
    emit pairFinished();
}

void PairClient::takeApplication(const QString& checksum, const QString& fileName,
                                 const QByteArray& archive)
{
    emit pairFileTransferFinished();
    if (!appRequested) {
        qWarning().noquote() << "pairclient: dropped an application that was not asked for:"
                             << fileName;
        return;
    }
    appRequested = false;
    recivedChecksumHash = checksum;

    const QString programDir = HostSeam::programDirectory();
    QString reason;
    bool sound = PairCheck::fileNameAllowed(fileName, QFileInfo(programDir).fileName(), &reason);
    if (sound && !PairCheck::checksumMatches(checksum, archive)) {
        reason = QStringLiteral("the checksum \"%1\" does not match the archive").arg(checksum);
        sound = false;
    }
    sound = sound && PairCheck::archiveEntriesAllowed(archive, fileName, &reason);
    if (!sound) {
        qWarning().noquote() << "pairclient: application refused:" << reason;
        emit pairFinished();
        return;
    }

    const QString applicationsDir = QFileInfo(programDir).absolutePath();
    extractedFilePath = applicationsDir + QLatin1Char('/') + fileName;
    const QString tarPath = extractedFilePath + QStringLiteral(".tar");
    qDebug() << "pairclient: readData(): fileName:" << fileName;
    // Written whole or not at all; a link of that name is replaced, never followed.
    QSaveFile tarFile(tarPath);
    if (!tarFile.open(QIODevice::WriteOnly) || tarFile.write(archive) != archive.size()
        || !tarFile.commit()) {
        installationFailed(QStringLiteral("cannot write %1").arg(tarPath));
        return;
    }
    installing = true;
    if (!archiving->extractTar(tarPath)) {
        QFile::remove(tarPath);
        installationFailed(QStringLiteral("the archive object is busy"));
    }
}

void PairClient::installationFailed(const QString& why)
{
    installing = false;
    qWarning().noquote() << "pairclient: installation failed, nothing installed:" << why;
    emit pairFinished();
}

void PairClient::archiveExtractRead()
{
    qDebug() << "pairclient: archiveExtractRead():" << extractedFilePath;
    if (!archiving->createTar(extractedFilePath))
        installationFailed(QStringLiteral("the archive object is busy"));
}

void PairClient::archiveRead(QString checksum, QString fileName, QString absolutePath)
{
    Q_UNUSED(checksum)
    Q_UNUSED(fileName)
    QFile::remove(absolutePath);
    const int suffix = absolutePath.lastIndexOf(QStringLiteral(".tar"));
    const QString folder = suffix < 0 ? QString() : absolutePath.left(suffix);
    const QFileInfo folderInfo(folder);
    if (!folder.isEmpty() && folderInfo.absoluteDir().exists()) {
        const quint32 id = baseUnitId(folder + QLatin1String(AppCsvPath));
        if (id != 0)
            removeSameBaseUnit(folderInfo.absolutePath(), folderInfo.absoluteFilePath(), id);
        if (writeUpgradeTrigger(folder))
            HostSeam::runSystemCommand(QStringLiteral("reboot"), {});
        else
            qWarning().noquote()
                << "pairclient: the upgrade trigger was not written whole, no reboot";
    } else {
        qWarning().noquote() << "pairclient Problem with script execution.";
    }
    installing = false;
    emit pairFinished();
}

void PairClient::removeSameBaseUnit(const QString& applicationsDir, const QString& newFolder,
                                    quint32 id)
{
    const QString ownName = QFileInfo(HostSeam::programDirectory()).fileName();
    const QFileInfoList directories
        = QDir(applicationsDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& directory : directories) {
        // The system's own directories are never an application to replace.
        if (directory.absoluteFilePath() == newFolder
            || !PairCheck::fileNameAllowed(directory.fileName(), ownName, nullptr))
            continue;
        if (baseUnitId(directory.absoluteFilePath() + QLatin1String(AppCsvPath)) != id)
            continue;
        qDebug().noquote() << "pairclient: removing" << directory.absoluteFilePath()
                           << "of the same base unit" << id;
        if (!QDir(directory.absoluteFilePath()).removeRecursively())
            qWarning().noquote() << "pairclient: could not remove all of"
                                 << directory.absoluteFilePath();
    }
}

bool PairClient::writeUpgradeTrigger(const QString& folder)
{
    const QString path = HostSeam::devicePath(QLatin1String(UpgradeTriggerPath));
    if (path.isEmpty())
        return false;
    const QByteArray content = (folder + QLatin1String(SetupScriptName)).toUtf8();
    QSaveFile trigger(path);
    return trigger.open(QIODevice::WriteOnly) && trigger.write(content) == content.size()
        && trigger.commit();
}

void PairClient::checkForNewAppsTimerSlot()
{
    if (!connected) {
        reconnect();
        return;
    }
    if (cableAddress().isNull() && !appList.isEmpty()) {
        clearList();
        return;
    }
    if (!appTransferInProgress)
        tcpSocket->write(PairProtocol::listRequest());
}

void PairClient::doOnPairStartedSlot()
{
    appTransferInProgress = true;
}

void PairClient::doOnPairFinishedSlot()
{
    appTransferInProgress = false;
}
