#pragma once

#include "pairdownload.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class PairArchive;
class QTcpSocket;
class QTimer;

// The pairing client: fetches applications from the base unit's pairing
// server over the cable only (its socket is bound to the single IPv4 address
// of `eth0`), installs the chosen one into the "Applications" directory,
// removes the applications that served the same base unit, writes the
// upgrade trigger and reboots the unit. Offered to QML as `pairClient`.
// Main thread.
//
// Besides the signals every transfer ends with (`pairFinished`, also after a
// list), a requested application reports its own course: its download's
// share (`pairAppProgressChanged`) and its one end, either the restart
// (`pairRebootStarted`) or a failure with its reason (`pairFailed`, a
// PairFailure::Kind and the words for the log).
class PairClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollMs = 1500;
    static constexpr const char* CableInterface = "eth0";
    static constexpr const char* UpgradeTriggerPath
        = "/home/root/Applications/.ZKUpgradeTrigger.txt";
    static constexpr const char* SetupScriptName = "/zkrusetup.run";
    // Bytes Qt takes from the socket before the client has read them, and
    // bytes of an archive moved to its file at a time.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    static constexpr qint64 DownloadChunkBytes = 256 * 1024;
    // A requested application whose answer stops coming for this long has
    // failed: the connection is dropped and made again. Generous: the base
    // unit packs and hashes an archive of up to 256 MiB before it answers.
    static constexpr int AnswerWaitMs = 120000;

    explicit PairClient(QObject* parent = nullptr);
    ~PairClient() override;

    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void pairApp(QString path, quint16 ruId);
    Q_INVOKABLE QList<QObject*> getAppList(QString type);

    // The single IPv4 address of `eth0`; null with none or several.
    static QHostAddress cableAddress();
    // The base unit's id `BUID` of the application whose "config/app.csv"
    // this is: the row's `value` read as a decimal number, else 0.
    static quint32 baseUnitId(const QString& appCsvPath);

signals:
    void applicationListChanged();
    void pairStarted();
    void pairProgressChanged(double progress);
    void pairFileTransferFinished();
    void pairFinished();
    // The requested application's archive: the share received, 0 to 1.
    void pairAppProgressChanged(double progress);
    // The requested application was not installed, or the unit cannot
    // restart into it: `failure` is a PairFailure::Kind.
    void pairFailed(int failure, QString detail);
    // The requested application is installed and the restart has begun.
    void pairRebootStarted();
    // Part of the interface; never emitted.
    void pairScriptExecutionStarted();
    void pairScriptExecutionFinished();

private slots:
    void socketConnected();
    void readData();
    void displayError(QAbstractSocket::SocketError socketError);
    void archiveExtractRead();
    void archiveRead(QString checksum, QString fileName, QString absolutePath);
    void archiveFailed(int failure, QString reason);
    void checkForNewAppsTimerSlot();
    void doOnPairStartedSlot();
    void doOnPairFinishedSlot();
    void answerOverdue();

private:
    void connectionLost();
    void endConnection(int failure, const QString& why);
    void dropConnection(const QString& why);
    bool readMessage();
    bool readArchive();
    void tellProgress();
    void messageDone();
    void takeList(const QVector<QMap<QString, QString>>& applications);
    void beginApplication(const QString& checksum, const QString& fileName, qint64 archiveBytes);
    void takeApplication();
    void refuse(int failure, const QString& why);
    void installationFailed(int failure, const QString& why);
    void removeSameBaseUnit(const QString& applicationsDir, const QString& newFolder, quint32 id);
    bool writeUpgradeTrigger(const QString& folder, QString* error);
    void clearList();
    void forgetMessage();

    QTcpSocket* tcpSocket = nullptr;
    QHostAddress serverIP;
    QList<QObject*> appList;
    PairArchive* archiving = nullptr;
    QString recivedChecksumHash;
    QString extractedFilePath;
    QTimer* checkForNewAppsTimer = nullptr;
    QTimer* answerTimer = nullptr; // runs while a requested application's answer is awaited
    bool connected = false;
    bool appTransferInProgress = false;
    // A "getApp" was sent and its answer has not come: only then is an "app"
    // message taken. A list's pairFinished leaves it alone.
    bool appRequested = false;
    // From a taken archive to the end of the installation chain.
    bool installing = false;
    // Bytes received and not yet read as a whole message.
    QByteArray received;
    // No message can be read before `received` holds this many bytes: a
    // list is read once, when all of it (dataSize) is here.
    qint64 waitingFor = 0;
    // The message under way: the bytes of its type and dataSize, dataSize,
    // and how many of the bytes after dataSize have come.
    int headerBytes = 0;
    qint32 dataSize = 0;
    qint64 afterDataSize = 0;
    // Progress is told once for each piece of data that arrives.
    bool progressTold = false;
    bool appProgressTold = false;
    // The "app" message's archive while it streams in, and what came with it.
    PairDownload download;
    bool downloadWanted = false;
    QString downloadFileName;
    // Why an archive being streamed in is not to be installed: a
    // PairFailure::Kind (0: it is) and the words.
    int downloadRefusal = 0;
    QString downloadRefusalText;
};
