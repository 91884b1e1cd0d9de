#include "pairingtarwriter.h"

#include <cstring>

namespace PairingTarWriter {

namespace {

constexpr int BlockBytes = 512;

void putField(QByteArray& header, int offset, int width, const QByteArray& value)
{
    std::memcpy(header.data() + offset, value.constData(), size_t(qMin(width, value.size())));
}

// An octal number of width-1 digits and a NUL.
void putOctal(QByteArray& header, int offset, int width, qint64 value)
{
    putField(header, offset, width,
             QByteArray::number(value, 8).rightJustified(width - 1, '0') + '\0');
}

QByteArray header(const Entry& entry)
{
    QByteArray block(BlockBytes, '\0');
    putField(block, 0, 100, entry.name);
    putOctal(block, 100, 8, entry.mode);
    putOctal(block, 108, 8, 0);
    putOctal(block, 116, 8, 0);
    putOctal(block, 124, 12, entry.type == Entry::Type::File ? entry.content.size() : 0);
    putOctal(block, 136, 12, 1700000000);
    block[156] = char(entry.type);
    putField(block, 157, 100, entry.linkTarget);
    putField(block, 257, 6, QByteArray("ustar", 6));
    putField(block, 263, 2, "00");
    putField(block, 265, 32, "root");
    putField(block, 297, 32, "root");
    putOctal(block, 329, 8, 0);
    putOctal(block, 337, 8, 0);
    // The checksum is summed with its own field as blanks.
    std::memset(block.data() + 148, ' ', 8);
    quint32 sum = 0;
    for (const char c : block)
        sum += uchar(c);
    putField(block, 148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    return block;
}

} // namespace

QByteArray archive(const QVector<Entry>& entries)
{
    QByteArray bytes;
    for (const Entry& entry : entries) {
        bytes += header(entry);
        if (entry.type == Entry::Type::File && !entry.content.isEmpty()) {
            bytes += entry.content;
            const int pad = (BlockBytes - entry.content.size() % BlockBytes) % BlockBytes;
            bytes += QByteArray(pad, '\0');
        }
    }
    bytes += QByteArray(2 * BlockBytes, '\0');
    return bytes;
}

QVector<QByteArray> hostileKinds()
{
    return { "dotdot",        "absolute",     "outside", "symlink-escape",
             "under-symlink", "hardlink-out", "device",  "fifo" };
}

QByteArray hostile(const QByteArray& kind, const QByteArray& top)
{
    using Type = Entry::Type;
    const QByteArray dir = top + '/';
    QVector<Entry> entries { { dir, Type::Directory, {}, {}, 0755 },
                             { dir + "config/", Type::Directory, {}, {}, 0755 },
                             { dir + "config/app.csv",
                               Type::File,
                               "key;label;value\nKey;Label;Value\nBUID;Base unit;7\n",
                               {},
                               0644 } };
    const QByteArray payload("pwned\n");
    if (kind == "dotdot")
        entries.append({ dir + "../x", Type::File, payload, {}, 0644 });
    else if (kind == "absolute")
        entries.append({ "/abs", Type::File, payload, {}, 0644 });
    else if (kind == "outside")
        entries.append({ top + "-beside/x", Type::File, payload, {}, 0644 });
    else if (kind == "symlink-escape")
        entries.append({ dir + "up", Type::SymLink, {}, "../..", 0777 });
    else if (kind == "under-symlink")
        entries += { { dir + "here", Type::SymLink, {}, ".", 0777 },
                     { dir + "here/x", Type::File, payload, {}, 0644 } };
    else if (kind == "hardlink-out")
        entries.append({ dir + "passwd", Type::HardLink, {}, "/etc/passwd", 0644 });
    else if (kind == "device")
        entries.append({ dir + "null", Type::CharDevice, {}, {}, 0666 });
    else if (kind == "fifo")
        entries.append({ dir + "pipe", Type::Fifo, {}, {}, 0644 });
    else
        return QByteArray();
    return archive(entries);
}

} // namespace PairingTarWriter
