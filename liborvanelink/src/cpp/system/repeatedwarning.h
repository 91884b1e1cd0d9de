#pragma once

#include <QDebug>
#include <QHash>
#include <QString>

#include <initializer_list>
#include <mutex>

// Keeps a flood of one warning out of the log: a text is written the first
// time, its repeats within the next 10 s are only counted, and the first
// repeat after that writes one summary line with the count. A text quiet for
// 10 s is written plainly again. A bad peer that is met over and over (a base
// unit refusing every INIT, connections from addresses not served) then
// costs one line per text every 10 s at most. Safe from any thread.
class RepeatedWarning
{
public:
    static constexpr qint64 SummaryPeriodMs = 10000;
    // Texts followed at once; a new text beyond this many drops the texts
    // whose period has ended, or else the one followed longest.
    static constexpr int MaxTexts = 64;

    enum class Action { Write, Count, WriteSummary };
    struct Decision
    {
        Action action = Action::Write;
        int repeats
            = 0; // WriteSummary: times met since the text was last written, this one included
        qint64 sinceMs = 0; // WriteSummary: time since the text was last written
    };

    // What to do with `text` met at `nowMs` (any monotonic clock).
    Decision admit(const QString& text, qint64 nowMs);

    // The process's own: writes `text` as a warning, or counts it.
    static void warn(const QString& text);

    // The line a summary writes.
    static QString summaryText(const QString& text, const Decision& decision);

    // The text QDebug writes for `args`, as qWarning() << args... would.
    template<typename... Args> static QString text(const Args&... args)
    {
        QString written;
        {
            QDebug stream(&written);
            (void)std::initializer_list<int> { ((void)(stream << args), 0)... };
        }
        return written.trimmed();
    }

private:
    struct Entry
    {
        qint64 writtenAtMs = 0;
        int counted = 0;
    };
    void makeRoom(qint64 nowMs);

    std::mutex mutex;
    QHash<QString, Entry> entries;
};
