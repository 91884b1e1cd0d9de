#include "periodicdatahandler.h"

#include "periodicdatabody.h"
#include "system/myassert.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// The warning about a table shorter than a tag's end is written once per
// process, however many handlers and tables there are.
std::atomic<bool> errorReported { false };
} // namespace

PeriodicDataHandler::PeriodicDataHandler(QObject* parent, TagDatabase* tagDatabase)
    : QObject(parent)
    , tagDatabase(tagDatabase)
{
    updateTags();
    qDebug() << "PeriodicDataHandler:" << ECOTSize << "EC and" << EGOTSize << "EG output tags";
    dataFreshHelpVar = false;
    // A child, so that it goes with the handler.
    dataFreshTimer = new QTimer(this);
    // Precise: a coarse timer could call data stale up to 5 % before its time.
    dataFreshTimer->setTimerType(Qt::PreciseTimer);
    emit dataFresh(false);
    connect(tagDatabase, &Database::databaseUpdated, this, &PeriodicDataHandler::updateTags);
    connect(dataFreshTimer, &QTimer::timeout, this, &PeriodicDataHandler::dataFreshTimerSlot);
}

// std::timed_mutex would wait in pthread_mutex_clocklock, which
// ThreadSanitizer does not follow: a plain std::mutex, tried until the
// deadline. Both users run in the main thread, so the first try succeeds.
bool PeriodicDataHandler::lockTagList()
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(TagListLockWaitMs);
    while (!tagListMutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PeriodicDataHandler::updateTags()
{
    if (!lockTagList()) {
        qWarning() << "Failed to obtain tagListLock in updateTags";
        return;
    }
    QVector<Tag*> outputTags;
    quint32 ecot = 0;
    quint32 egot = 0;
    for (Data* record : tagDatabase->getAll()) {
        Tag* tag = qobject_cast<Tag*>(record);
        if (!tag)
            continue;
        if (tag->getHostLink() == Tag::ECOT)
            ++ecot;
        else if (tag->getHostLink() == Tag::EGOT)
            ++egot;
        else
            continue;
        outputTags.append(tag);
    }
    ECOTSize = ecot;
    EGOTSize = egot;
    tagList = outputTags;
    tagListMutex.unlock();
}

void PeriodicDataHandler::recvPeriodicData(QByteArray data)
{
    const PeriodicDataBody body = PeriodicDataBody::parse(data);
    switch (body.kind) {
    case PeriodicDataBody::Kind::Empty:
        break;
    case PeriodicDataBody::Kind::EgTable:
        loopTags(body.data, Tag::EGOT);
        break;
    case PeriodicDataBody::Kind::EcBlock:
        receiveEcBlock(body);
        break;
    case PeriodicDataBody::Kind::ShortEcHeader:
        qWarning() << "PeriodicDataHandler: dropped an EC block without table size and block "
                      "number, body bytes"
                   << data.size();
        break;
    case PeriodicDataBody::Kind::UnknownOrigin:
        qWarning() << "PeriodicDataHandler: dropped periodic data of unknown origin" << body.origin;
        break;
    }
}

void PeriodicDataHandler::receiveEcBlock(const PeriodicDataBody& body)
{
    if (body.blockNumber == 0) {
        ECOutputData.clear();
        expectedNext = 0;
    } else if (body.blockNumber != expectedNext) {
        // A missed block spoils the table: wait for the next block 0.
        qDebug() << "PeriodicDataHandler: dropped EC block" << body.blockNumber
                 << "while expecting block" << expectedNext;
        return;
    }
    // The block's length is not checked: each tag is checked against the
    // table's end when it is written.
    ECOutputData.append(body.data);
    ++expectedNext;
    if (body.blockNumber == body.lastBlockNumber)
        loopTags(ECOutputData, Tag::ECOT);
}

void PeriodicDataHandler::loopTags(const QByteArray& data, Tag::HostLinkType hostLink)
{
    // Both users of the lock run in the main thread, and each holds it only
    // for a copy of the list, so it is free here. The tags are written
    // outside it: a receiver of valueUpdated may append to the store, and
    // the list must then be rebuilt, not kept.
    if (!lockTagList())
        myAssertFunc(__FILE__, __LINE__);
    const QVector<Tag*> tags = tagList;
    tagListMutex.unlock();

    for (Tag* tag : tags) {
        if (tag->getHostLink() != hostLink)
            continue;
        const int end = int(tag->getStartByte()) + int(tag->getByteSize());
        if (end <= data.size()) {
            tag->setValue(data.mid(tag->getStartByte(), tag->getByteSize()));
        } else if (!errorReported.exchange(true)) {
            qWarning() << "Not recieveing all periodic data that are specified, got" << data.size()
                       << "of" << end << "...";
        }
    }

    dataFreshTimer->start(DataFreshTimeoutMs);
    if (!dataFreshHelpVar) {
        dataFreshHelpVar = true;
        emit dataFresh(true);
    }
}

void PeriodicDataHandler::dataFreshTimerSlot()
{
    dataFreshHelpVar = false;
    dataFreshTimer->stop();
    emit dataFresh(false);
}
