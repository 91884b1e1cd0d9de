#include "repeatedwarning.h"

#include <QElapsedTimer>

RepeatedWarning::Decision RepeatedWarning::admit(const QString& text, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    Decision decision;
    auto found = entries.find(text);
    if (found == entries.end()) {
        makeRoom(nowMs);
        entries.insert(text, Entry { nowMs, 0 });
        return decision;
    }
    Entry& entry = found.value();
    if (nowMs - entry.writtenAtMs < SummaryPeriodMs) {
        ++entry.counted;
        decision.action = Action::Count;
        return decision;
    }
    if (entry.counted > 0) {
        decision.action = Action::WriteSummary;
        decision.repeats = entry.counted + 1;
        decision.sinceMs = nowMs - entry.writtenAtMs;
    }
    entry = Entry { nowMs, 0 };
    return decision;
}

void RepeatedWarning::makeRoom(qint64 nowMs)
{
    if (entries.size() < MaxTexts)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        if (nowMs - it->writtenAtMs >= SummaryPeriodMs)
            it = entries.erase(it);
        else
            ++it;
    }
    if (entries.size() < MaxTexts)
        return;
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->writtenAtMs < oldest->writtenAtMs)
            oldest = it;
    }
    entries.erase(oldest);
}

QString RepeatedWarning::summaryText(const QString& text, const Decision& decision)
{
    return QStringLiteral("%1 (%2 times in the last %3 s)")
        .arg(text)
        .arg(decision.repeats)
        .arg(decision.sinceMs / 1000);
}

void RepeatedWarning::warn(const QString& text)
{
    // The process's own, never freed: threads may warn while the process ends.
    static RepeatedWarning* const processWarnings = new RepeatedWarning;
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    const Decision decision = processWarnings->admit(text, clock.elapsed());
    switch (decision.action) {
    case Action::Write:
        qWarning().noquote() << text;
        break;
    case Action::WriteSummary:
        qWarning().noquote() << summaryText(text, decision);
        break;
    case Action::Count:
        break;
    }
}
