#include "readfile.h"

#include "srecordline.h"

#include <QDebug>
#include <QFile>

void ReadFile::processFile(const QByteArray& fileName)
{
    fileDataOffset = 0;
    fileData.clear();

    const int zero = fileName.indexOf('\0');
    const QString name = QString::fromUtf8(zero < 0 ? fileName : fileName.left(zero));
    qDebug() << "Processing input file:" << name;

    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Cannot open input file %s", qPrintable(name));
    // One read and a walk over the bytes: a file of many thousand lines is
    // not turned into as many strings. LF ends a line, CR LF as well.
    const QByteArray content = file.readAll();
    quint32 lineNumber = 0;
    int start = 0;
    while (start < content.size()) {
        int end = content.indexOf('\n', start);
        const int next = end < 0 ? content.size() : end + 1;
        if (end < 0)
            end = content.size();
        int length = end - start;
        if (length > 0 && content.at(start + length - 1) == '\r')
            --length;
        ++lineNumber;
        const QString error
            = addRecord(QByteArray::fromRawData(content.constData() + start, length), lineNumber);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        start = next;
    }
    qDebug() << "File read, image size is:" << fileData.size() << "Bytes";
}

void ReadFile::addProgramFileRecord(const QString& str, quint32 lineNumber)
{
    const QString error = addRecord(str, lineNumber);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
}

QString ReadFile::addRecord(const QString& str, quint32 lineNumber)
{
    return addParsed(SRecordLine::parse(str, lineNumber), lineNumber);
}

QString ReadFile::addRecord(const QByteArray& line, quint32 lineNumber)
{
    return addParsed(SRecordLine::parse(line, lineNumber), lineNumber);
}

QString ReadFile::addParsed(const SRecordLine& record, quint32 lineNumber)
{
    if (!record.isValid())
        return record.error();
    if (record.kind() != SRecordLine::Kind::Data)
        return QString();

    const quint32 address = record.address();
    if (fileData.isEmpty()) {
        fileDataOffset = address;
        qDebug("Setting file offset to : 0x%08X", address);
    }
    // 64-bit, so an image near the top of the address space cannot wrap.
    const quint64 end = quint64(fileDataOffset) + quint64(fileData.size());
    if (address < end)
        return QStringLiteral("Not sequential input data not supported in line %1").arg(lineNumber);
    const quint64 newSize = quint64(address) - fileDataOffset + quint64(record.data().size());
    if (newSize > quint64(MaxImageSize))
        return QStringLiteral("Image larger than %1 bytes in line %2")
            .arg(MaxImageSize)
            .arg(lineNumber);
    if (address > end) {
        const int padding = int(address - end);
        qDebug("Padding %d bytes at : 0x%08X", padding, quint32(end));
        fileData.append(QByteArray(padding, GapFill));
    }
    fileData.append(record.data());
    return QString();
}
