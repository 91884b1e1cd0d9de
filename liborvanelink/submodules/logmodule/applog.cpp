#include "applog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
constexpr quint16 MinimumFiles = 2;
constexpr uint HighestFileNumber = 65535;
const QString FieldSeparator = QStringLiteral(";");
} // namespace

AppLog::AppLog(const QString& name, const QString& path, quint16 maxLines, quint16 maxFiles,
               QObject* parent)
    : QObject(parent)
    , m_fileName(path + QLatin1Char('/') + name)
    , m_logFile(new QFile(this))
    , m_maxFiles(qMax(maxFiles, MinimumFiles))
    , m_maxLines(maxLines)
{
    qDebug() << "AppLog::AppLog()";
    qDebug() << "Using log file prefix" << m_fileName;
    const QString prefix = name + QLatin1Char('_');
    const QString pattern = prefix + QLatin1Char('*');
    qDebug() << "Searching with pattern" << pattern;
    const QStringList existing = QDir(path).entryList(
        QStringList(pattern),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::CaseSensitive,
        QDir::Name);

    // The highest number n for which "<name>_<n>" exists, written in decimal
    // without leading zeros.
    int highest = -1;
    if (existing.isEmpty()) {
        qDebug() << "No existing files.";
    } else {
        qDebug() << "Existing files:";
        for (const QString& entry : existing) {
            qDebug().noquote() << QStringLiteral("  ") + path + QLatin1Char('/') + entry;
            if (!entry.startsWith(prefix))
                continue;
            const QString digits = entry.mid(prefix.size());
            bool ok = false;
            const uint number = digits.toUInt(&ok, 10);
            if (ok && number <= HighestFileNumber && QString::number(number) == digits)
                highest = qMax(highest, int(number));
        }
    }

    if (highest < 0) {
        qDebug() << "No files found.";
    } else {
        const int maxFileNo = m_maxFiles - 1;
        qDebug() << "Max file id should be" << maxFileNo << ", highest found is" << highest;
        if (highest <= maxFileNo) {
            m_fileNo = quint16(highest);
        } else {
            // Keep the newest m_maxFiles numbers, moved down to 0, 1, 2 ...
            qDebug() << "Rearranging log files...";
            const int oldestKept = highest - m_maxFiles + 1;
            for (int n = 0; n < oldestKept; ++n)
                removeFile(numberedName(n));
            int next = 0;
            for (int n = oldestKept; n <= highest; ++n) {
                if (QFile::exists(numberedName(n)))
                    renameFile(numberedName(n), numberedName(next++));
            }
            m_fileNo = quint16(next - 1);
        }
    }

    m_logFile->setFileName(numberedName(m_fileNo));
    m_logFile->open(QIODevice::ReadWrite | QIODevice::Text);
    while (!m_logFile->atEnd()) {
        m_logFile->readLine();
        ++m_lineCount;
    }
    qDebug() << "Using file" << m_logFile->fileName();
    qDebug() << "Line count" << m_lineCount;
}

AppLog::~AppLog()
{
    qDebug() << "AppLog::~AppLog()";
    m_logFile->flush();
    m_logFile->close();
    delete m_logFile;
}

void AppLog::write(const QString& label, const QString& tagDbReference, const QString& logMessage)
{
    qDebug() << "AppLog::write()";
    if (m_lineCount >= m_maxLines)
        rotateFiles();
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + FieldSeparator + label
        + FieldSeparator + tagDbReference + FieldSeparator + logMessage + QLatin1Char('\n');
    // A file that could not be opened loses the line, without a message.
    if (m_logFile->isOpen()) {
        m_logFile->write(line.toUtf8());
        m_logFile->flush();
    }
    ++m_lineCount;
}

void AppLog::rotateFiles()
{
    qDebug() << "AppLog::rotateFiles()";
    m_logFile->close();
    ++m_fileNo;
    if (m_fileNo >= m_maxFiles) {
        // All numbers in use: shift every file down by one, dropping file 0.
        removeFile(numberedName(0));
        for (int n = 1; n < m_maxFiles; ++n) {
            if (QFile::exists(numberedName(n)))
                renameFile(numberedName(n), numberedName(n - 1));
        }
        m_fileNo = m_maxFiles - 1;
    }
    removeFile(numberedName(m_fileNo));
    m_logFile->setFileName(numberedName(m_fileNo));
    m_logFile->open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::Truncate);
    m_lineCount = 0;
    qDebug() << "Current file:" << m_logFile->fileName();
}

QString AppLog::numberedName(int fileNo) const
{
    return m_fileName + QLatin1Char('_') + QString::number(fileNo);
}

void AppLog::removeFile(const QString& fileName)
{
    if (!QFile::exists(fileName))
        return;
    QFile::remove(fileName);
    qDebug() << "Removed" << fileName;
}

void AppLog::renameFile(const QString& from, const QString& to)
{
    QFile::rename(from, to);
    qDebug() << "Renamed" << from << " --> " << to;
}
