#pragma once

#include "database.h"
#include "tag.h"

#include <QByteArray>
#include <QString>

// The one tag store of a process: loads the seven tag tables of the
// installation, finds tags by exact name or position, and cuts the
// microcontroller's incoming process image into the input (RIIT) tags.
// Lives in the main thread; get, at and size may be called from any thread.
class TagDatabase : public Database
{
    Q_OBJECT
public:
    explicit TagDatabase(QObject* parent = nullptr);

    // Loads the tag tables, in their fixed order, relative to the program's
    // directory. Called once, right after construction.
    void prePopulate();

    // Null, with a warning, when index is outside 0 .. size() - 1.
    Q_INVOKABLE Tag* at(int index) const;
    // Null, without a warning, when no tag has exactly that name.
    Q_INVOKABLE Tag* get(QString tag) const;

public slots:
    // Cuts one incoming process image into the RIIT tags: each takes the
    // byteSize bytes from its startByte on, with 0 for bytes past the end.
    void processProsessData(QByteArray data);
    // Sets the named tag to the integer value (change-detecting setter).
    void setValueSlot(QString tagName, quint16 value);

private:
    void loadTable(const QString& path, Tag::HostLinkType hostLink);
};
