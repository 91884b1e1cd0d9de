/*
 * Keeps a TCP connection to the base unit over the cable, offers its application list to QML and
 * installs an application on request. A timer reconnects while there is no connection and
 * otherwise asks for the list. Incoming bytes pass through readData(), which switches between
 * parsing message heads in memory and streaming an archive to disk. A requested archive is then
 * checked, unpacked and packed again by PairArchive, whose signals lead to archiveRead(), where
 * the upgrade trigger is written and the reboot started. The flags connected, appRequested,
 * installing and appTransferInProgress tie these steps together, and each failure path has to
 * clear the ones it leaves behind.
 */
#include "pairclient.h"

#include "configfile.h"
#include "pairapplication.h"
#include "pairarchive.h"
#include "paircheck.h"
#include "pairfailure.h"
#include "pairfiles.h"
#include "pairmessagereader.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QQmlEngine>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Row key and relative path that baseUnitId() and its callers use to read an application's base
// unit id; the path starts with a slash because it is appended directly to a folder.
const char* const BaseUnitIdKey = "BUID";
const char* const AppCsvPath = "/config/app.csv";

using PairProtocol::MessageReader;

// The applications directory: the one that holds the program's own.
QString applicationsDirectory()
{
    // The program directory counts as the last path component here, so "/apps/Own" gives "/apps".
    return QFileInfo(HostSeam::programDirectory()).absolutePath();
}

} // namespace

PairClient::PairClient(QObject* parent)
    : QObject(parent)
    , tcpSocket(new QTcpSocket(this))
    , serverIP(HostSeam::baseUnitAddress())
    , archiving(new PairArchive(this))
    , checkForNewAppsTimer(new QTimer(this))
    , answerTimer(new QTimer(this))
{
    qmlRegisterType<PairApplication>("Zelkora.Pair.Client", 1, 0, "Application");
    qmlRegisterUncreatableMetaObject(PairFailure::staticMetaObject, "Zelkora.Pair.Client", 1, 0,
                                     "PairFailure", QStringLiteral("Only its values"));
    // With a bounded buffer the socket stops taking bytes from the network when it is full, so TCP
    // slows the sender down instead of an archive piling up in memory.
    tcpSocket->setReadBufferSize(ReadBufferBytes);

    // One loss can arrive twice, as an error and as disconnected(), since both lead to
    // connectionLost(). That is harmless because endConnection() reports a failure only while
    // appRequested is set.
    connect(tcpSocket, &QTcpSocket::connected, this, &PairClient::socketConnected);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &PairClient::readData);
    connect(tcpSocket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error), this,
            &PairClient::displayError);
    connect(tcpSocket, &QTcpSocket::disconnected, this, &PairClient::connectionLost);
    connect(archiving, &PairArchive::extractedTarReady, this, &PairClient::archiveExtractRead);
    connect(archiving, &PairArchive::createdTarReady, this, &PairClient::archiveRead);
    connect(archiving, &PairArchive::jobFailed, this, &PairClient::archiveFailed);
    connect(checkForNewAppsTimer, &QTimer::timeout, this, &PairClient::checkForNewAppsTimerSlot);
    answerTimer->setSingleShot(true);
    connect(answerTimer, &QTimer::timeout, this, &PairClient::answerOverdue);
    // The object listens to its own signals, so whatever emits pairStarted() or pairFinished()
    // also updates appTransferInProgress, before the emit returns.
    connect(this, &PairClient::pairStarted, this, &PairClient::doOnPairStartedSlot);
    connect(this, &PairClient::pairFinished, this, &PairClient::doOnPairFinishedSlot);

    checkForNewAppsTimer->start(PollMs);
    reconnect();
}

PairClient::~PairClient()
{
    // The socket is a child and is deleted only by the QObject base destructor, when this class's
    // members are already gone. Closing it then could still emit signals, so they are cut off
    // first.
    tcpSocket->disconnect(this);
    qDeleteAll(appList);
}

// Gives the cable's address only when it is unambiguous: with no IPv4 address, or with two, the
// result is null, and callers treat that as no cable. IPv6 addresses are not counted.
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

// Returns 0 for "no id": a missing file, row or column, or a value that is not a decimal quint32.
// "4294967296" overflows and gives 0, as does "0x11". Callers must test for 0 before comparing
// ids.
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

// Starts over from a clean state. The timer calls this while `connected` is false, so an attempt
// still pending at the next tick is aborted and begun again. Each early return leaves `connected`
// false, which makes the timer try once more.
void PairClient::reconnect()
{
    // Aborting an open connection can run connectionLost() from within this call. The resets below
    // are still needed for a socket that was idle and reports nothing.
    tcpSocket->abort();
    connected = false;
    forgetMessage();
    const QHostAddress cable = cableAddress();
    if (cable.isNull()) {
        qInfo().noquote() << "No ip address";
        return;
    }
    if (serverIP.isNull()) {
        qWarning().noquote() << "pairclient: no base unit address to connect to";
        return;
    }
    // Binding first fixes the local address, so the connection goes out from the cable's address
    // rather than from one the system picks.
    if (!tcpSocket->bind(cable)) {
        qWarning().noquote() << "Failed to bind to ip address";
        return;
    }
    // Returns at once; the outcome arrives later in socketConnected() or displayError().
    tcpSocket->connectToHost(serverIP, PairProtocol::ServerPort, QIODevice::ReadWrite);
}

void PairClient::pairApp(QString path, quint16 ruId)
{
    qDebug() << "ruId:" << ruId;
    // The only refusal that emits no signal: a pairFinished() here would wrongly end the
    // installation that is still running.
    if (installing) {
        qWarning().noquote() << "pairclient: an installation is under way, not fetching" << path;
        return;
    }
    // Emitted before the connection check so that a failure below is also enclosed by
    // pairStarted() and pairFinished().
    emit pairStarted();
    if (!connected) {
        qWarning().noquote() << "pairclient: not connected to the base unit, cannot fetch" << path;
        if (cableAddress().isNull())
            emit pairFailed(PairFailure::NoCableAddress,
                            QStringLiteral("eth0 has no single IPv4 address"));
        else
            emit pairFailed(PairFailure::NotConnected,
                            QStringLiteral("no connection to the base unit"));
        emit pairFinished();
        return;
    }
    // Marks the next "app" message as wanted; one that begins while this is false is read through
    // and dropped.
    appRequested = true;
    answerTimer->start(AnswerWaitMs);
    // The cast keeps the 16 bits but not the value above 32767: 40000 is passed as -25536.
    tcpSocket->write(PairProtocol::applicationRequest(qint16(ruId), path));
}

// A type other than "user" or "system" selects the whole list. The entries still belong to this
// object and are deleted after the next list arrives, so callers must not keep the pointers.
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
    // Reset once per call, so each progress signal goes out at most once for a batch of bytes,
    // however many messages or chunks the loop handles.
    progressTold = false;
    appProgressTold = false;
    // Arriving bytes restart the wait, so the timeout measures silence and not the length of a
    // long transfer.
    if (appRequested)
        answerTimer->start(AnswerWaitMs);
    // One batch may hold the end of an archive and the start of another message, so the loop runs
    // until a reader lacks bytes. The choice is made anew each round because readMessage() can
    // begin a download.
    while (download.active() ? readArchive() : readMessage()) { }
}

// Reads the next message from what has come; false when more bytes are
// needed first, or the connection was dropped. An "app" message is read up
// to its archive, which then streams to its file (readArchive).
bool PairClient::readMessage()
{
    received += tcpSocket->readAll();
    if (received.isEmpty())
        return false;
    // Skips parsing until enough bytes are here to get further, so a long list is not parsed again
    // for each packet. Progress still moves: 1040 bytes with a 40-byte header count as 1000.
    if (received.size() < waitingFor) {
        afterDataSize = received.size() - headerBytes;
        tellProgress();
        return false;
    }
    const MessageReader::Result result
        = MessageReader::read(received, MessageReader::Archive::Streamed);
    if (result.headerRead) {
        headerBytes = result.headerBytes;
        dataSize = result.dataSize;
        afterDataSize = result.bytesAfterDataSize;
        tellProgress();
    }
    if (result.status == MessageReader::Status::Refused) {
        dropConnection(result.reason);
        return false;
    }
    if (result.status == MessageReader::Status::Incomplete) {
        // A list is read once, when all of it is here; nothing is read again
        // before a read could get further.
        waitingFor = result.bytesNeeded;
        // Raises the threshold to the whole list: a 20-byte header announcing 5000 bytes waits for
        // 5020. qMax keeps a negative size from lowering it.
        if (result.headerRead && result.type == QLatin1String(PairProtocol::AppListType))
            waitingFor = qMax(waitingFor, qint64(headerBytes) + qMax(dataSize, 0));
        return false;
    }
    waitingFor = 0;
    // Removes only what was parsed; the rest is the start of the archive or of the next message.
    received.remove(0, result.consumed);
    if (result.message.kind == PairProtocol::Message::Kind::AppList) {
        messageDone();
        takeList(result.message.applications);
    } else {
        // The counters are not reset here as they are for a list, because the archive belongs to
        // the same message and readArchive() goes on counting from this value.
        afterDataSize = result.consumed - headerBytes;
        beginApplication(result.message.checksum, result.message.fileName,
                         result.message.archiveBytes);
    }
    return true;
}

// Moves the archive's bytes that have come to its file; false when more are
// needed first.
bool PairClient::readArchive()
{
    // Bytes that readMessage() already took from the socket come before those still in it, so they
    // must be written first. With 5000 bytes held and 3000 remaining, 3000 are taken and 2000 stay
    // for the next message.
    if (!received.isEmpty()) {
        const int take = int(qMin<qint64>(received.size(), download.remaining()));
        download.append(received.constData(), take);
        received.remove(0, take);
        afterDataSize += take;
    }
    // Reads in limited chunks, and never past the archive's end, so the next message stays in the
    // socket.
    while (download.remaining() > 0 && tcpSocket->bytesAvailable() > 0) {
        const QByteArray chunk = tcpSocket->read(qMin(download.remaining(), DownloadChunkBytes));
        download.append(chunk.constData(), chunk.size());
        afterDataSize += chunk.size();
    }
    tellProgress();
    if (download.remaining() > 0)
        return false;
    messageDone();
    takeApplication();
    return true;
}

void PairClient::tellProgress()
{
    // The first test prevents a division by zero before a size is known. The cap matters when more
    // bytes have come than were announced: 1200 of 1000 gives 1.0, not 1.2.
    if (!progressTold && dataSize > 0) {
        progressTold = true;
        emit pairProgressChanged(qMin(1.0, double(afterDataSize) / double(dataSize)));
    }
    if (!appProgressTold && download.active() && downloadWanted) {
        appProgressTold = true;
        emit pairAppProgressChanged(download.progress());
    }
}

// The message under way has been read whole.
void PairClient::messageDone()
{
    // Resets only the counters; `received` is left alone because it may already hold the start of
    // the next message.
    headerBytes = 0;
    dataSize = 0;
    afterDataSize = 0;
}

// Old bytes must go, since a new connection starts at a message boundary and leftovers would be
// parsed as its head. appRequested is left for endConnection() to judge.
void PairClient::forgetMessage()
{
    received.clear();
    waitingFor = 0;
    messageDone();
    download.discard();
    downloadWanted = false;
    downloadRefusal = 0;
    downloadRefusalText.clear();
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
    // An attempt that never reached the connected state gives no disconnected() signal, so the
    // loss is handled here as well.
    connectionLost();
}

void PairClient::connectionLost()
{
    endConnection(PairFailure::ConnectionLost,
                  QStringLiteral("the connection to the base unit was lost"));
}

// The connection is gone: what was under way on it ends, a requested
// application with `failure`.
void PairClient::endConnection(int failure, const QString& why)
{
    connected = false;
    forgetMessage();
    // Cleared before the signals, so a second report of the same loss finds nothing to end. An
    // installation under way is not affected: takeApplication() has cleared appRequested by then,
    // and unpacking needs no connection.
    if (appRequested) {
        appRequested = false;
        answerTimer->stop();
        qWarning().noquote() << "pairclient: the connection was lost before the application came";
        emit pairFailed(failure, why);
        emit pairFinished();
    }
}

// Used when a message is refused: the start of the next one is then unknown, so the stream cannot
// be read on. The timer opens a new connection at its next tick.
void PairClient::dropConnection(const QString& why)
{
    qWarning().noquote() << "pairclient: closing the connection:" << why;
    // Ended first: the abort reports the loss again, with nothing left to end.
    endConnection(PairFailure::AnswerRefused, why);
    tcpSocket->abort();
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
    // The old entries outlive the signal below, so QML can switch to the new list before they are
    // deleted from the event loop.
    const QList<QObject*> previous = appList;
    appList.clear();
    for (const QMap<QString, QString>& map : applications) {
        auto* entry = new PairApplication(
            map.value(QStringLiteral("name")), map.value(QStringLiteral("version")),
            map.value(QStringLiteral("type")), map.value(QStringLiteral("pairAppPath")));
        // QML's garbage collector could otherwise claim objects handed to it; deletion is left to
        // takeList(), clearList() and the destructor.
        QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
        appList.append(entry);
    }
    emit applicationListChanged();
    for (QObject* entry : previous)
        entry->deleteLater();
    emit pairFinished();
}

// The head of an "app" message is in: its archive streams to a file in the
// applications directory, or is only counted when it is not to be installed
// (not asked for, or its fileName refused).
void PairClient::beginApplication(const QString& checksum, const QString& fileName,
                                  qint64 archiveBytes)
{
    // Decided once, when the head arrives. If pairApp() is called while an unrequested archive
    // streams, that archive stays unwanted and appRequested remains set for the real answer.
    downloadWanted = appRequested;
    downloadFileName = fileName;
    recivedChecksumHash = checksum;
    // A refused name is only noted here and reported by takeApplication(): the archive's bytes
    // must still be read off the connection to reach the next message.
    downloadRefusal = 0;
    downloadRefusalText.clear();
    if (downloadWanted
        && !PairCheck::fileNameAllowed(fileName, QFileInfo(HostSeam::programDirectory()).fileName(),
                                       &downloadRefusalText))
        downloadRefusal = PairFailure::FileNameRefused;
    const bool keep = downloadWanted && downloadRefusal == 0;
    download.begin(archiveBytes, keep ? applicationsDirectory() : QString());
}

// The whole archive is in: checked, put in place as "<fileName>.tar" and
// unpacked.
void PairClient::takeApplication()
{
    const QString stored = download.finish();
    emit pairFileTransferFinished();
    if (!downloadWanted) {
        qWarning().noquote() << "pairclient: dropped an application that was not asked for:"
                             << downloadFileName;
        return;
    }
    downloadWanted = false;
    appRequested = false;
    answerTimer->stop();
    // Tested first because a refused name meant nothing was stored, so the file and checksum tests
    // below would have no file to judge.
    if (downloadRefusal != 0) {
        refuse(downloadRefusal, downloadRefusalText);
        return;
    }
    if (download.failed()) {
        installationFailed(download.failedForSpace() ? PairFailure::NoSpace
                                                     : PairFailure::UnpackFailed,
                           download.failureText());
        return;
    }
    if (!PairCheck::checksumMatchesDigest(recivedChecksumHash, download.digestHex())) {
        QFile::remove(stored);
        refuse(PairFailure::WrongChecksum,
               QStringLiteral("the checksum \"%1\" does not match the archive")
                   .arg(recivedChecksumHash));
        return;
    }

    // For "App" in "/apps" this gives "/apps/App" and "/apps/App.tar". The archive's name matters,
    // because extractTar() takes the target and the required top directory from it.
    extractedFilePath = applicationsDirectory() + QLatin1Char('/') + downloadFileName;
    const QString tarPath = extractedFilePath + QStringLiteral(".tar");
    qDebug() << "pairclient: readData(): fileName:" << downloadFileName;
    // Put in place by rename: a link of that name is replaced, never followed.
    QString error;
    if (!PairFiles::replace(stored, tarPath, &error)) {
        QFile::remove(stored);
        installationFailed(PairFailure::UnpackFailed, error);
        return;
    }
    // Set before the call so that a jobFailed() arriving at any moment finds it to clear; set
    // afterwards, it could stay true and block later requests.
    installing = true;
    // False means no job was started, so no signal will follow: the archive file must be deleted
    // and the failure reported here. Otherwise the job deletes the file itself.
    if (!archiving->extractTar(tarPath)) {
        QFile::remove(tarPath);
        installationFailed(PairFailure::UnpackFailed, QStringLiteral("the archive object is busy"));
    }
}

// Does not touch `installing`, so a caller that refuses after unpacking has begun must clear it
// first, as archiveFailed() does.
void PairClient::refuse(int failure, const QString& why)
{
    qWarning().noquote() << "pairclient: application refused:" << why;
    emit pairFailed(failure, why);
    emit pairFinished();
}

void PairClient::installationFailed(int failure, const QString& why)
{
    installing = false;
    qWarning().noquote() << "pairclient: installation failed, nothing installed:" << why;
    emit pairFailed(failure, why);
    emit pairFinished();
}

void PairClient::archiveFailed(int failure, QString reason)
{
    if (failure == PairFailure::EntryRefused) {
        installing = false;
        refuse(failure, reason);
        return;
    }
    installationFailed(failure, reason);
}

// Second of the two jobs. `installing` stays true across both, so pairApp() keeps refusing until
// archiveRead() or a failure ends the installation.
void PairClient::archiveExtractRead()
{
    qDebug() << "pairclient: archiveExtractRead():" << extractedFilePath;
    if (!archiving->createTar(extractedFilePath))
        installationFailed(PairFailure::InstallFailed,
                           QStringLiteral("the archive object is busy"));
}

void PairClient::archiveRead(QString checksum, QString fileName, QString absolutePath)
{
    Q_UNUSED(checksum)
    Q_UNUSED(fileName)
    QFile::remove(absolutePath);
    // Searching from the end cuts only the final suffix: "/apps/a.tar.b.tar" gives
    // "/apps/a.tar.b".
    const int suffix = absolutePath.lastIndexOf(QStringLiteral(".tar"));
    const QString folder = suffix < 0 ? QString() : absolutePath.left(suffix);
    const QFileInfo folderInfo(folder);
    // Cleared before the signals below, so a slot that calls pairApp() in response is not turned
    // away.
    installing = false;
    if (!folder.isEmpty() && folderInfo.absoluteDir().exists()) {
        const quint32 id = baseUnitId(folder + QLatin1String(AppCsvPath));
        // This test is essential: directories without a readable id also yield 0, so a search for
        // 0 would delete every one of them that is not reserved.
        if (id != 0)
            removeSameBaseUnit(folderInfo.absolutePath(), folderInfo.absoluteFilePath(), id);
        QString error;
        // The reboot is started only after the trigger is written. If either step fails, the
        // unpacked application stays in place and only the reboot is reported as failed.
        if (!writeUpgradeTrigger(folder, &error)) {
            qWarning().noquote()
                << "pairclient: the upgrade trigger was not written whole, no reboot:" << error;
            emit pairFailed(
                PairFailure::RebootFailed,
                QStringLiteral("the upgrade trigger could not be written: %1").arg(error));
        } else if (!HostSeam::runSystemCommand(QStringLiteral("reboot"), {})) {
            qWarning().noquote() << "pairclient: the reboot could not be started";
            emit pairFailed(PairFailure::RebootFailed,
                            QStringLiteral("the reboot could not be started"));
        } else {
            emit pairRebootStarted();
        }
    } else {
        qWarning().noquote() << "pairclient Problem with script execution.";
        emit pairFailed(PairFailure::InstallFailed,
                        QStringLiteral("the installed application was not found"));
    }
    emit pairFinished();
}

// Deletes other applications with the same id. With id 17 and new folder "/apps/B", "/apps/A"
// holding 17 goes, while "/apps/C" holding 18 or no id stays. `newFolder` must be an absolute
// path, since it is compared as text.
void PairClient::removeSameBaseUnit(const QString& applicationsDir, const QString& newFolder,
                                    quint32 id)
{
    const QString ownName = QFileInfo(HostSeam::programDirectory()).fileName();
    // Symbolic links are left out, so a link here never leads to the removal of a directory
    // elsewhere.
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
        // A failed removal is only logged; the loop goes on and the new installation still counts.
        if (!QDir(directory.absoluteFilePath()).removeRecursively())
            qWarning().noquote() << "pairclient: could not remove all of"
                                 << directory.absoluteFilePath();
    }
}

// A new file renamed over the trigger's name: a link planted there is
// replaced, never written through.
bool PairClient::writeUpgradeTrigger(const QString& folder, QString* error)
{
    // An empty path means the trigger has no place on this host and counts as a failure. `error`
    // must not be null, as it is written without a test.
    const QString path = HostSeam::devicePath(QLatin1String(UpgradeTriggerPath));
    if (path.isEmpty()) {
        *error = QStringLiteral("no place for %1").arg(QLatin1String(UpgradeTriggerPath));
        return false;
    }
    return PairFiles::write(path, (folder + QLatin1String(SetupScriptName)).toUtf8(), error);
}

// Nothing of the answer came for AnswerWaitMs: the request has failed, and a
// new connection serves the next one.
void PairClient::answerOverdue()
{
    if (!appRequested)
        return;
    qWarning().noquote() << "pairclient: the base unit did not answer for" << AnswerWaitMs << "ms";
    // Ended before the abort, so the request fails with this reason and not with the general one
    // for a lost connection.
    endConnection(PairFailure::ConnectionLost, QStringLiteral("the base unit did not answer"));
    tcpSocket->abort();
}

void PairClient::checkForNewAppsTimerSlot()
{
    if (!connected) {
        reconnect();
        return;
    }
    // The cable's address can vanish while the socket still counts as connected; the list is then
    // emptied so that QML stops offering applications that cannot be fetched.
    if (cableAddress().isNull() && !appList.isEmpty()) {
        clearList();
        return;
    }
    // No list is requested while an application is being fetched or installed.
    if (!appTransferInProgress)
        tcpSocket->write(PairProtocol::listRequest());
}

void PairClient::doOnPairStartedSlot()
{
    // A request path that ended without pairFinished() would leave this set and hold back the list
    // requests.
    appTransferInProgress = true;
}

void PairClient::doOnPairFinishedSlot()
{
    appTransferInProgress = false;
}
