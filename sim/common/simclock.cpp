#include "simclock.h"

#include <QElapsedTimer>

namespace SimClock {

qint64 monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace SimClock
