#pragma once

#include <QByteArray>
#include <QtGlobal>

// The table a periodic-data message carries: its body's first byte.
enum PeriodicDataOrigin : quint8 { PERIODIC_DATA_FROM_EG = 0, PERIODIC_DATA_FROM_EC = 1 };

// One periodic-data message body from the base unit (the whole G-link body of
// a PERIODIC_DATA message), decoded without side effects. Multi-byte fields
// are little-endian:
//
//   byte 0       origin (PeriodicDataOrigin)
//   EG: 1 ..     the whole EG table; body byte 1 is table byte 0
//   EC: 1 - 2    size of the whole EC table in bytes
//       3        number of this block, 0 first
//       4        reserved, not read
//       5 ..     this block's bytes of the EC table
//
// Nothing is read past the end of the body. Pure: usable from any thread.
struct PeriodicDataBody
{
    enum class Kind {
        Empty, // no bytes at all
        EgTable, // `data` is the EG table
        EcBlock, // `data` is one block of the EC table
        ShortEcHeader, // an EC body without its table size and block number
        UnknownOrigin, // an origin other than EG or EC
    };

    static constexpr int OriginBytes = 1;
    // The EC header after the origin: table size (2), block number (1), reserved (1).
    static constexpr int EcHeaderBytes = 4;
    // Origin, table size and block number; the reserved byte may be missing.
    static constexpr int EcMinimumBodyBytes = 4;
    static constexpr int EcTableSizeOffset = 1;
    static constexpr int EcBlockNumberOffset = 3;
    // Bytes of the EC table in every block but the last.
    static constexpr int EcBlockBytes = 200;

    Kind kind = Kind::Empty;
    quint8 origin = 0;
    // The EG table or the EC block's bytes; empty for the other kinds.
    QByteArray data;
    // EC only: the header's table size, block number and the number of the
    // table's last block ((size - 1) / 200, and 0 for an empty table).
    quint16 ecTableSize = 0;
    quint8 blockNumber = 0;
    int lastBlockNumber = 0;

    static PeriodicDataBody parse(const QByteArray& body);
    static int lastBlockOf(quint16 tableSize);
};
