// Feeds arbitrary text to the S-record reader, one line after the other, as
// ReadFile::processFile does, stopping at the first refusal as the program does.

#include "readfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    const QList<QByteArray> lines
        = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    ReadFile image;
    quint32 lineNumber = 0;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!image.addRecord(QString::fromLatin1(line), ++lineNumber).isEmpty())
            break;
    }
    return 0;
}
