// Feeds arbitrary bytes to the table-file reader from memory, then exercises
// every lookup over what was read, and the refused writes of a table that has
// no file behind it.
//
// Below 10,000 inputs a second under AddressSanitizer: the input is already
// read from memory, and the time goes to the reader itself, which makes
// several QString and QMap allocations for every cell of every row.
#include "configfile.h"
#include "quietlog.h"

#include <QBuffer>

#include <cstdint>

namespace {
constexpr int LookedUpRows = 64;
constexpr int LookedUpColumns = 32;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog::install();

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    ConfigFile table(&buffer);
    // Lookups of a bounded number of rows and columns: every cell of a table
    // of a thousand one-byte rows under a thousand column keys is a million
    // lookups, which would make such inputs thousands of times slower than
    // the rest without reaching any other code.
    const auto columns = table.getAllColumnKeys();
    const auto rows = table.getAllTags();
    for (int r = 0; r < rows.size() && r < LookedUpRows; ++r) {
        for (int c = 0; c < columns.size() && c < LookedUpColumns; ++c)
            (void)table.getValue(rows.at(r), columns.at(c));
        if (!columns.isEmpty())
            (void)table.getValue(rows.at(r), columns.last());
        (void)table.keyExists(rows.at(r));
    }
    if (!rows.isEmpty())
        (void)table.keyExists(rows.last());
    (void)table.getAllColumns();
    if (!columns.isEmpty() && size % 3 == 0)
        (void)table.addChangeTag(QStringLiteral("fuzzrow"), columns.last(), QStringLiteral("v"));
    if (size % 7 == 0)
        (void)table.removeAllData();
    return 0;
}
