#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class QIODevice;

// Reader and writer of the system's table files: ";"-separated fields, line 1
// the column keys, line 2 the labels, then one row per line. The whole file is
// read at construction; lookups are exact and case-sensitive. A table read
// from a device (a QBuffer over bytes in memory, say) has no file behind it:
// its lookups work, its writes are refused.
// Not thread-safe: used by one thread at a time.
class ConfigFile : public QObject
{
    Q_OBJECT
public:
    explicit ConfigFile(const QString& configFilePath, QObject* parent = nullptr);
    // Reads the table from an open, readable device, to its end.
    explicit ConfigFile(QIODevice* device, QObject* parent = nullptr);

    QString getValue(const QString& rowKey, const QString& column) const;
    QVector<QString> getAllTags() const;
    QVector<QString> getAllColumnKeys() const;
    QMap<QString, QString> getAllColumns() const;
    bool keyExists(const QString& key) const;
    bool columnExists(const QString& columnKey) const;

    // Sets one cell (creating the row with "0" cells when absent) and rewrites
    // the file. The rewrite replaces the file atomically.
    bool addChangeTag(QString tag, QString columnkey, QString value);
    // Rewrites the file with its two header lines only and reloads it.
    bool removeAllData();

private:
    bool loadFile(const QString& filePath);
    void readTable(QIODevice& device, const QString& name);
    bool writeData();
    bool readHeaderLines(QByteArray& first, QByteArray& second) const;
    bool replaceFile(const QByteArray& content) const;

    QVector<QString> columnKeys;
    QMap<QString, QString> columns;
    QString tagColumnKey;
    QVector<QString> rowKeys;
    QMap<QString, QMap<QString, QString>> values;
    QString filePath;
};
