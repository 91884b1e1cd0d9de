// Feeds arbitrary bytes to the table-file reader as a file on disk, then
// exercises every lookup over what was read.
#include "configfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.csv"));
    static bool once = [] {
        qInstallMessageHandler(quietHandler);
        return true;
    }();
    Q_UNUSED(once)

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    ConfigFile table(path);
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
