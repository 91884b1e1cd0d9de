// Feeds arbitrary bytes to the launcher protocol's receiving end as the
// launcher and the library's client decode them: texts taken one at a time
// from a device (a line, or everything buffered; cut at a NUL), each parsed
// into a message, checked, formatted and parsed again. A message must come
// back from its own text form unchanged.
#include "launchermessage.h"
#include "quietlog.h"
#include "sockettext.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog::install();

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer device(&bytes);
    if (!device.open(QIODevice::ReadOnly))
        return 0;
    while (!device.atEnd()) {
        const qint64 before = device.pos();
        const LauncherMessage message(SocketText::takeOne(&device));
        // Every take consumes something, or a receiver would spin.
        if (device.pos() <= before)
            __builtin_trap();
        (void)message.hasValidCommand();
        const LauncherMessage again(message.getMessage());
        if (again.getCommand() != message.getCommand() || again.getData() != message.getData())
            __builtin_trap();
        if (message.getCommand().isEmpty() && !message.getData().isEmpty())
            __builtin_trap();
        if (LauncherMessage(message.getCommand(), message.getData()).getMessage()
            != message.getMessage())
            __builtin_trap();
    }
    return 0;
}
