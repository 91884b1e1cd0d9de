// Feeds arbitrary bytes as a received application archive to the entry check
// that runs before anything on disk changes.
#include "paircheck.h"

#include <QString>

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
    const QByteArray archive
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString reason;
    (void)PairCheck::archiveEntriesAllowed(archive, QStringLiteral("App"), &reason);
    (void)PairCheck::checksumMatches(QString::fromLatin1(archive.left(64)), archive);
    return 0;
}
