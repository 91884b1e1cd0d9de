#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Tag;
class TagDatabase;

// One field of the outgoing process data: the tag it is read from, and its
// encoding by the tag's data type and byte size (little-endian integers of
// 1, 2 or 4 bytes, or raw bytes). Lives in the service thread, a child of
// the process data service; the tag itself belongs to the tag store.
class ProcessdataElement : public QObject
{
    Q_OBJECT
public:
    // Looks the tag up by exact name; a missing one is logged and stays missing.
    ProcessdataElement(QObject* parent, QString tagName, TagDatabase* tagDatabase);

    // The encoding of the tag's current value. `ok` (when given) is false,
    // and a debug line written, when the field cannot be encoded: no tag, a
    // data type other than INT, UINT and RAW, an integer size other than 1,
    // 2 or 4 bytes, or a value that is not a number.
    QByteArray getValue(bool* ok = nullptr) const;

    QString getTagName() const { return tagName; }

private:
    QString tagName;
    Tag* tag = nullptr;
};
