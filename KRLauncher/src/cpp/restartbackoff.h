#pragma once

#include <QtGlobal>

// When the dashboard is started again after it ended on its own: at once
// after a normal run, after a pause that doubles from 1 s to at most 30 s
// while it keeps ending within 10 s of its start. A run of 60 s brings the
// pause back to 1 s. Pure policy; the launcher keeps the timer.
class RestartBackoff
{
public:
    static constexpr int QuickEndMs = 10000; // an end sooner than this is a failure
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 30000;
    static constexpr int SettledRunMs = 60000; // a run this long resets the pause

    // The pause before the next start of a dashboard that ran `ranMs`
    // (0: start at once).
    int pauseAfterRun(qint64 ranMs);

private:
    int nextPauseMs = FirstPauseMs;
};
