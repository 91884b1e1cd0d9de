// Swallows every log line: the fuzz targets feed broken input on purpose
// and would otherwise log at every run. Call at the start of
// LLVMFuzzerTestOneInput; the first call installs the handler.
#pragma once

#include <QtGlobal>

namespace QuietLog {

inline void swallow(QtMsgType, const QMessageLogContext&, const QString&) { }

inline void install()
{
    static const bool installed = [] {
        qInstallMessageHandler(&swallow);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace QuietLog
