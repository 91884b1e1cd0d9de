#include "periodicdatabody.h"

#include "bytehelpers.h"

int PeriodicDataBody::lastBlockOf(quint16 tableSize)
{
    return tableSize == 0 ? 0 : (int(tableSize) - 1) / EcBlockBytes;
}

PeriodicDataBody PeriodicDataBody::parse(const QByteArray& body)
{
    PeriodicDataBody result;
    if (body.isEmpty())
        return result;

    result.origin = quint8(body.at(0));
    switch (result.origin) {
    case PERIODIC_DATA_FROM_EG:
        result.kind = Kind::EgTable;
        result.data = body.mid(OriginBytes);
        break;
    case PERIODIC_DATA_FROM_EC:
        if (body.size() < EcMinimumBodyBytes) {
            result.kind = Kind::ShortEcHeader;
            break;
        }
        result.kind = Kind::EcBlock;
        result.ecTableSize = toUint16(body.mid(EcTableSizeOffset, 2));
        result.blockNumber = quint8(body.at(EcBlockNumberOffset));
        result.lastBlockNumber = lastBlockOf(result.ecTableSize);
        // mid() past the end gives an empty array: a body without its
        // reserved byte carries an empty block.
        result.data = body.mid(OriginBytes + EcHeaderBytes);
        break;
    default:
        result.kind = Kind::UnknownOrigin;
        break;
    }
    return result;
}
