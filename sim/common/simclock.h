#pragma once

#include <QtGlobal>

// The process-monotonic clock of the simulators' records and log lines.
namespace SimClock {

// Milliseconds since the clock was first read in this process; never goes
// back. Safe from any thread.
qint64 monotonicMs();

} // namespace SimClock
