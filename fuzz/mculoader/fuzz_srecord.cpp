// Feeds arbitrary text to the S-record reader, one line after the other, as
// ReadFile::processFile does (lines as bytes), stopping at the first refusal
// as the program does. The same lines as Latin-1 strings must give the same
// image and the same refusal: the two ways in share one parser.

#include "readfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    ReadFile fromStrings;
    quint32 lineNumber = 0;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        ++lineNumber;
        const QString error = image.addRecord(line, lineNumber);
        if (error
            != fromStrings.addRecord(QString::fromLatin1(line.constData(), line.size()),
                                     lineNumber))
            std::abort();
        if (!error.isEmpty())
            break;
    }
    if (image.data() != fromStrings.data() || image.dataOffset() != fromStrings.dataOffset())
        std::abort();
    return 0;
}
