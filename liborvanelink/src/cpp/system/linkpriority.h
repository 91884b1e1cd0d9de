#pragma once

class QThread;

// Raises the scheduling priority of a thread on the way of a machine stop
// (the service thread with the serial reader it starts, the G-link
// controller with its transports): a busy unit, a web client loading the
// REST API say, must not delay the stop. Threads a raised thread starts
// inherit its level. Call before QThread::start.
namespace LinkPriority {
// Linux nice level of those threads; the others, HTTP handler threads
// included, keep the level they inherit.
constexpr int NiceLevel = -10;
// Sets the level as `thread` starts, in the thread itself (Linux keeps a
// nice level per thread). Raising it needs the privilege the unit's programs
// run with; a refusal leaves the thread as it was, with one debug line.
void raiseWhenStarted(QThread* thread);
} // namespace LinkPriority
