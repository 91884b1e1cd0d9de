#pragma once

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
class PairClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollMs = 1500;
    static constexpr const char* CableInterface = "eth0";
    static constexpr const char* UpgradeTriggerPath
        = "/home/root/Applications/.ZKUpgradeTrigger.txt";
    static constexpr const char* SetupScriptName = "/zkrusetup.run";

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
    // Part of the interface; never emitted.
    void pairScriptExecutionStarted();
    void pairScriptExecutionFinished();

private slots:
    void socketConnected();
    void readData();
    void displayError(QAbstractSocket::SocketError socketError);
    void archiveExtractRead();
    void archiveRead(QString checksum, QString fileName, QString absolutePath);
    void checkForNewAppsTimerSlot();
    void doOnPairStartedSlot();
    void doOnPairFinishedSlot();

private:
    void connectionLost();
    void dropConnection(const QString& why);
    void takeList(const QVector<QMap<QString, QString>>& applications);
    void takeApplication(const QString& checksum, const QString& fileName,
                         const QByteArray& archive);
    void installationFailed(const QString& why);
    void removeSameBaseUnit(const QString& applicationsDir, const QString& newFolder, quint32 id);
    bool writeUpgradeTrigger(const QString& folder);
    void clearList();

    QTcpSocket* tcpSocket = nullptr;
    QHostAddress serverIP;
    QList<QObject*> appList;
    PairArchive* archiving = nullptr;
    QString recivedChecksumHash;
    QString extractedFilePath;
    QTimer* checkForNewAppsTimer = nullptr;
    bool connected = false;
    bool appTransferInProgress = false;
    // A "getApp" was sent and its answer has not come: only then is an "app"
    // message taken. A list's pairFinished leaves it alone.
    bool appRequested = false;
    // From a taken archive to the end of the installation chain.
    bool installing = false;
    // Bytes received and not yet read as a whole message.
    QByteArray received;
};
