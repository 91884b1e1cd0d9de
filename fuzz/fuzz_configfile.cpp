// Feeds arbitrary bytes to the table-file reader from memory, then exercises
// every lookup over what was read, and the refused writes of a table that has
// no file behind it.
#include "configfile.h"

#include <QBuffer>

#include <cstdint>

namespace {
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(quietHandler);
        return true;
    }();
    Q_UNUSED(once)

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    ConfigFile table(&buffer);
    const auto columns = table.getAllColumnKeys();
    for (const QString& row : table.getAllTags()) {
        for (const QString& column : columns)
            (void)table.getValue(row, column);
        (void)table.keyExists(row);
    }
    (void)table.getAllColumns();
    if (!columns.isEmpty() && size % 3 == 0)
        (void)table.addChangeTag(QStringLiteral("fuzzrow"), columns.last(), QStringLiteral("v"));
    if (size % 7 == 0)
        (void)table.removeAllData();
    return 0;
}
