#pragma once

#include "tag.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <mutex>

class QTimer;
class TagDatabase;
struct PeriodicDataBody;

// Writes the base unit's periodic data into the output tags: the EG table into
// the tags of host link EGOT, and the EC table, reassembled from its numbered
// blocks, into those of host link ECOT. Each tag takes its byteSize bytes from
// its startByte on. Also tells whether tables keep arriving (dataFresh).
// Lives in the main thread; the G-link controller's bodies arrive queued.
class PeriodicDataHandler : public QObject
{
    Q_OBJECT
public:
    // No table for this long turns the data stale.
    static constexpr int DataFreshTimeoutMs = 2000;
    // How long the tag list's lock is waited for.
    static constexpr int TagListLockWaitMs = 50;

    // Builds the tag list from the store and follows its updates. Emits
    // dataFresh(false) once, before anyone can be connected.
    PeriodicDataHandler(QObject* parent, TagDatabase* tagDatabase);

public slots:
    // One periodic-data message body, as the G-link controller received it.
    // Empty bodies are ignored; bodies of another origin and EC bodies
    // without table size and block number are dropped with a warning.
    void recvPeriodicData(QByteArray data);
    // Rebuilds the list of ECOT and EGOT tags, in store order; connected to
    // the store's databaseUpdated().
    void updateTags();

signals:
    // true when tables start arriving, false when none came for 2000 ms.
    void dataFresh(bool fresh);

private slots:
    void dataFreshTimerSlot();

private:
    // Takes tagListMutex, waiting at most TagListLockWaitMs.
    bool lockTagList();
    void receiveEcBlock(const PeriodicDataBody& body);
    // Writes the tags of one table and marks the data fresh.
    void loopTags(const QByteArray& data, Tag::HostLinkType hostLink);

    TagDatabase* tagDatabase = nullptr;
    // Every ECOT and EGOT tag, in store order (the two kinds mixed).
    QVector<Tag*> tagList;
    quint32 EGOTSize = 0;
    quint32 ECOTSize = 0;
    // Guards tagList (non-recursive); taken by lockTagList().
    std::mutex tagListMutex;
    QTimer* dataFreshTimer = nullptr;
    // The EC table as reassembled so far; kept until the next block 0.
    QByteArray ECOutputData;
    // Number of the EC block that may follow; a block 0 always starts over.
    int expectedNext = 0;
    // True while the data are reported fresh.
    bool dataFreshHelpVar = false;
};
