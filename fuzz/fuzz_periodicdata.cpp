// Feeds arbitrary periodic-data message bodies to the body decoder, checking
// what it makes of them, and to a periodic-data handler over a small tag
// store, so EC reassembly and the tag writes see them too.
//
// Input: a sequence of records, each one length byte followed by that many
// body bytes (a short last record takes what is left). Each input gets a
// fresh handler and finds every tag as new (no bytes, value 0), so a crash
// reproduces from its input alone. The store and its tags are made once:
// building them for each input took more time than the input itself.
//
// Still below 10,000 inputs a second under AddressSanitizer: the handler's
// reassembly and freshness state have no reset, so each input builds one,
// and most bodies make it format a warning.
#include "periodicdatabody.h"
#include "periodicdatahandler.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

struct OutputTag
{
    const char* name;
    Tag::HostLinkType link;
    quint16 startByte;
    quint16 byteSize;
    quint16 startBit;
    quint16 bitSize;
    tagDataType type;
};

// Both tables, every decode kind, tags at the table's edges and far past them.
const OutputTag OutputTags[] = {
    { "eg_int", Tag::EGOT, 0, 2, 0, 0, TDBT_INT },
    { "eg_bits", Tag::EGOT, 2, 2, 3, 5, TDBT_UINT },
    { "eg_signed_bits", Tag::EGOT, 3, 3, 4, 12, TDBT_BE_INT },
    { "eg_text", Tag::EGOT, 5, 8, 0, 0, TDBT_STRING },
    { "eg_far", Tag::EGOT, 65535, 65535, 0, 0, TDBT_RAW },
    { "ec_real", Tag::ECOT, 0, 4, 0, 0, TDBT_REAL },
    { "ec_flag", Tag::ECOT, 199, 1, 7, 0, TDBT_BOOLEAN },
    { "ec_across_blocks", Tag::ECOT, 198, 4, 0, 0, TDBT_BE_UINT },
    { "ec_raw", Tag::ECOT, 200, 16, 0, 0, TDBT_RAW },
    { "ec_odd_size", Tag::ECOT, 400, 3, 0, 0, TDBT_UINT },
    { "ec_unset", Tag::ECOT, 1, 2, 0, 0, TDBT_NOT_SET },
    { "input_word", Tag::RIIT, 0, 2, 0, 0, TDBT_UINT },
};

void checkDecoded(const QByteArray& body)
{
    using Kind = PeriodicDataBody::Kind;
    const PeriodicDataBody parsed = PeriodicDataBody::parse(body);
    const int origin = body.isEmpty() ? -1 : int(quint8(body.at(0)));
    bool sound = false;
    switch (parsed.kind) {
    case Kind::Empty:
        sound = body.isEmpty();
        break;
    case Kind::EgTable:
        sound = origin == PERIODIC_DATA_FROM_EG && parsed.data == body.mid(1);
        break;
    case Kind::EcBlock:
        sound = origin == PERIODIC_DATA_FROM_EC
            && body.size() >= PeriodicDataBody::EcMinimumBodyBytes
            && parsed.data.size() == qMax(0, body.size() - 5)
            && parsed.lastBlockNumber == PeriodicDataBody::lastBlockOf(parsed.ecTableSize)
            && parsed.lastBlockNumber >= 0 && parsed.lastBlockNumber <= 0xFFFF / 200;
        break;
    case Kind::ShortEcHeader:
        sound = origin == PERIODIC_DATA_FROM_EC
            && body.size() < PeriodicDataBody::EcMinimumBodyBytes && parsed.data.isEmpty();
        break;
    case Kind::UnknownOrigin:
        sound = origin > PERIODIC_DATA_FROM_EC && parsed.data.isEmpty();
        break;
    }
    if (!sound)
        std::abort();
}

TagDatabase* store = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The handler's freshness timer needs the main thread's event dispatcher.
    new QCoreApplication(*argc, *argv);
    qInstallMessageHandler(quiet);
    store = new TagDatabase();
    for (const OutputTag& spec : OutputTags) {
        auto* tag = new Tag(QString::fromLatin1(spec.name), store);
        tag->setHostLink(spec.link);
        tag->setStartByte(spec.startByte);
        tag->setByteSize(spec.byteSize);
        tag->setStartBit(spec.startBit);
        tag->setBitSize(spec.bitSize);
        tag->setDataType(spec.type);
        store->append(tag);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Back to a new tag: a write of the bytes the tag already holds is
    // skipped, so the last input's bytes would change what this one does.
    for (Data* record : store->getAll()) {
        auto* tag = static_cast<Tag*>(record);
        tag->setValue(QByteArray());
        tag->setValue(QVariant(0));
    }
    PeriodicDataHandler handler(nullptr, store);

    size_t at = 0;
    while (at < size) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        const QByteArray body(reinterpret_cast<const char*>(data + at + 1), int(length));
        at += 1 + length;
        checkDecoded(body);
        handler.recvPeriodicData(body);
    }
    return 0;
}
