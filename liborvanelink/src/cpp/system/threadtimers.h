#pragma once

class QObject;
class QThread;

// Stops the timers among the children of `object` in its own thread as
// `thread` ends. An object whose thread has ended is deleted from another
// thread; a timer still running then cannot be stopped there (Qt warns).
// The connection goes with `object`.
void stopTimersWhenThreadEnds(QThread* thread, QObject* object);
