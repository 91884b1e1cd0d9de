// Feeds arbitrary bytes as a received application archive to the entry check
// that runs before anything on disk changes.
#include "paircheck.h"
#include "quietlog.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog::install();
    const QByteArray archive
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString reason;
    (void)PairCheck::archiveEntriesAllowed(archive, QStringLiteral("App"), &reason);
    (void)PairCheck::checksumMatches(QString::fromLatin1(archive.left(64)), archive);
    return 0;
}
