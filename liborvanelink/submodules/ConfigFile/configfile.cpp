#include "configfile.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace {
constexpr char FieldSeparator = ';';
constexpr int ColumnKeyLine = 0;
constexpr int LabelLine = 1;

// A line's text: its bytes up to the first NUL, as UTF-8. The line end stays.
QString decodeLine(const QByteArray& raw)
{
    const int nul = raw.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? raw : raw.left(nul));
}

// Removes one trailing LF or CR LF, as a text-mode line read does.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

ConfigFile::ConfigFile(const QString& configFilePath, QObject* parent)
    : QObject(parent)
    , filePath(configFilePath)
{
    loadFile(filePath);
}

ConfigFile::ConfigFile(QIODevice* device, QObject* parent)
    : QObject(parent)
{
    if (!device || !device->isReadable()) {
        qCritical() << "Load Configurations File Error: the device is not open for reading";
        return;
    }
    readTable(*device, QStringLiteral("a device"));
}

bool ConfigFile::loadFile(const QString& path)
{
    tagColumnKey.clear();
    columnKeys.clear();
    columns.clear();
    rowKeys.clear();
    values.clear();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Load Configurations File Error: " << path << file.errorString();
        return true;
    }
    readTable(file, path);
    return true;
}

// `name` only names the source in the warnings.
void ConfigFile::readTable(QIODevice& device, const QString& name)
{
    QVector<QString> lines;
    while (!device.atEnd())
        lines.append(decodeLine(device.readLine()));

    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(FieldSeparator));
        if (i == ColumnKeyLine) {
            tagColumnKey = fields.first().simplified();
            for (const QString& field : fields)
                columnKeys.append(field.simplified());
        } else if (i == LabelLine) {
            for (int j = 0; j < fields.size() && j < columnKeys.size(); ++j)
                columns.insert(columnKeys.at(j), fields.at(j).simplified());
        } else {
            if (fields.size() > columnKeys.size() || fields.first().isEmpty()) {
                qWarning() << "Invalid line in" << name << "line" << i + 1;
                continue;
            }
            const QString& rowKey = fields.first();
            QMap<QString, QString> row;
            for (int k = 0; k < fields.size(); ++k)
                row.insert(columnKeys.at(k), fields.at(k).simplified());
            rowKeys.append(rowKey);
            values.insert(rowKey, row);
        }
    }
}

QString ConfigFile::getValue(const QString& rowKey, const QString& column) const
{
    const auto row = values.constFind(rowKey);
    if (row == values.constEnd())
        return QString();
    return row->value(column);
}

QVector<QString> ConfigFile::getAllTags() const
{
    return rowKeys;
}

QVector<QString> ConfigFile::getAllColumnKeys() const
{
    return columnKeys;
}

QMap<QString, QString> ConfigFile::getAllColumns() const
{
    return columns;
}

bool ConfigFile::keyExists(const QString& key) const
{
    return rowKeys.contains(key);
}

bool ConfigFile::columnExists(const QString& columnKey) const
{
    return columnKeys.contains(columnKey);
}

bool ConfigFile::readHeaderLines(QByteArray& first, QByteArray& second) const
{
    if (filePath.isEmpty()) {
        qWarning() << "ConfigFile: a table read from a device has no file to rewrite";
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QVector<QByteArray> header;
    while (header.size() < 2 && !file.atEnd())
        header.append(withoutLineEnd(file.readLine()));
    if (header.size() < 2) {
        qDebug() << "Something is wrong with configuration file remotes.csv...";
        return false;
    }
    first = header.at(0);
    second = header.at(1);
    return true;
}

// Writes the new content beside the table and renames it over the old one, so
// a crash in the middle of a rewrite leaves either the old or the new table.
bool ConfigFile::replaceFile(const QByteArray& content) const
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ConfigFile::writeData()
{
    QByteArray first;
    QByteArray second;
    if (!readHeaderLines(first, second))
        return false;

    QByteArray content = first + '\n' + second + '\n';
    for (const QString& rowKey : rowKeys) {
        QStringList cells;
        for (const QString& columnKey : columnKeys)
            cells.append(getValue(rowKey, columnKey));
        content += cells.join(QLatin1Char(FieldSeparator)).toUtf8() + '\n';
    }
    return replaceFile(content);
}

bool ConfigFile::addChangeTag(QString tag, QString columnkey, QString value)
{
    if (tag == columnkey) {
        qWarning() << "ConfigFile::addChangeTag: the row key equals the column key, refused:"
                   << tag;
        return false;
    }
    if (!columnKeys.contains(columnkey)) {
        qWarning() << "Trying to change columnkey: " << columnkey
                   << " that does not exists in file: " << filePath;
        return false;
    }
    if (!rowKeys.contains(tag)) {
        qInfo() << "Makinq new tag: " << tag << " because it does not exists in file: " << filePath;
        QMap<QString, QString> row;
        for (const QString& columnKey : columnKeys)
            row.insert(columnKey, QStringLiteral("0"));
        row.insert(tagColumnKey, tag);
        values.insert(tag, row);
        rowKeys.append(tag);
    }
    values[tag].insert(columnkey, value);
    return writeData();
}

bool ConfigFile::removeAllData()
{
    QByteArray first;
    QByteArray second;
    if (!readHeaderLines(first, second))
        return false;
    if (!replaceFile(first + '\n' + second + '\n'))
        return false;
    loadFile(filePath);
    return true;
}
