#include "restartbackoff.h"

#include <algorithm>

int RestartBackoff::pauseAfterRun(qint64 ranMs)
{
    if (ranMs >= SettledRunMs)
        nextPauseMs = FirstPauseMs;
    if (ranMs >= QuickEndMs)
        return 0;
    const int pause = nextPauseMs;
    nextPauseMs = std::min(2 * nextPauseMs, LongestPauseMs);
    return pause;
}
