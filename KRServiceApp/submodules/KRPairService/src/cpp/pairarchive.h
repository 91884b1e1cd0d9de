#pragma once

#include <QDir>
#include <QObject>
#include <QString>

class QThread;

// Packs and unpacks application directories for the pairing client, in
// process with libarchive (GNU, ustar and pax tar), and gives the MD5 digest
// of each archive it packed. One job at a time; a job runs on a thread of its
// own and its end is reported in the thread the archive object lives in (the
// main thread, as a child of the pairing client).
//
// Unpacking never changes the installation unless every entry is sound: the
// entries are checked first (on the job's thread), then unpacked into a fresh
// hidden staging directory beside the target, which then takes the target's
// place by rename. Unpacked files and folders never keep setuid, setgid or
// sticky bits, nor group or other write permission.
class PairArchive : public QObject
{
    Q_OBJECT
public:
    enum ProcessType { NONE = 0, CREATE = 1, EXTRACT = 2 };
    Q_ENUM(ProcessType)

    explicit PairArchive(QObject* parent = nullptr);
    ~PairArchive() override;

    // Both jobs return false only when refused because another job is under
    // way (nothing happens then); any other failure ends in jobFailed().
    // Packs the directory `path` into `path` + ".tar".
    bool createTar(QString path);
    // Unpacks the archive file `path` ("<dir>/App.tar", whose entries must
    // all lie under "App/") into "<dir>/App", replacing what was there, then
    // deletes the archive file, whether or not the job succeeded.
    bool extractTar(QString path);

    ProcessType job() const { return currentProcess; }

signals:
    // A packing job ended: `checksum` as md5sum prints it ("<32 hex digits>
    // <archive path>", two blanks between), the directory's name and the
    // archive's path.
    void createdTarReady(QString checksum, QString createTarAppName, QString absolutePath);
    // An unpacking job ended; the archive file is already gone.
    void extractedTarReady();
    // A job could not start or failed; the archive object is idle again.
    // After unpacking nothing was installed. `failure` is a PairFailure::Kind
    // (EntryRefused, NoSpace, UnpackFailed for unpacking; NoSpace or
    // InstallFailed for packing), `reason` the words for the log.
    void jobFailed(int failure, QString reason);

private:
    bool startJob(ProcessType type, const QString& path);
    void jobDone();
    void fail(int failure, const QString& reason);

    ProcessType currentProcess = NONE;
    QString tarFilePath;
    QString tarAppName;
    QString tarAppDirPath;
    QDir tarAppDirectory;
    QString md5Hash;

    QThread* worker = nullptr;
    // Written by the worker, read after its end.
    bool workerOk = false;
    int workerFailure = 0;
    QString workerError;
};
