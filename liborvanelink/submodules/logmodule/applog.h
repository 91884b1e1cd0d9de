#pragma once

#include <QObject>
#include <QString>

class QFile;

// A rotating line log: appends one ";"-separated line per entry to numbered
// files "<path>/<name>_<n>" (0 oldest), starts a new file once the current one
// holds maxLines lines and keeps at most maxFiles files, dropping the oldest.
// Has no lock: used by one thread (the caller's, or its own as a slot).
class AppLog : public QObject
{
    Q_OBJECT
public:
    // Finds the newest existing file (tidying up when there are more than
    // maxFiles) and opens it for appending. maxFiles below 2 counts as 2.
    AppLog(const QString& name, const QString& path, quint16 maxLines, quint16 maxFiles,
           QObject* parent = nullptr);
    ~AppLog() override;

public slots:
    // One line: local date and time (ISO 8601, to the second), label,
    // tag-store reference and message, unquoted.
    void write(const QString& label, const QString& tagDbReference, const QString& logMessage);

private:
    void rotateFiles();
    QString numberedName(int fileNo) const;
    void removeFile(const QString& fileName);
    void renameFile(const QString& from, const QString& to);

    const QString m_fileName;
    QFile* m_logFile;
    const quint16 m_maxFiles;
    const quint16 m_maxLines;
    quint16 m_fileNo = 0;
    quint32 m_lineCount = 0;
};
