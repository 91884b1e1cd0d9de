#pragma once

#include <QList>
#include <QString>

// One row of "periodicdata.csv": a tag the JSON transports push periodically,
// and whether they also push it at every change of its value.
struct PeriodicDataRow
{
    QString tagName;
    bool trigger = true;
};

// The rows of the table at `path`, in order, comment rows ("#", "//") left
// out; none when the file is missing. `trigger` is true when the field is
// empty or absent, otherwise when its decimal value is not 0 (text is 0).
QList<PeriodicDataRow> readPeriodicDataTable(const QString& path);
