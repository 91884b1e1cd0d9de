#include "periodicdatatable.h"

#include "configfile.h"

#include <QFileInfo>

namespace {
const QString TriggerColumn = QStringLiteral("trigger");
}

QList<PeriodicDataRow> readPeriodicDataTable(const QString& path)
{
    QList<PeriodicDataRow> rows;
    if (!QFileInfo(path).isFile())
        return rows;
    const ConfigFile table(path);
    for (const QString& key : table.getAllTags()) {
        if (key.startsWith(QLatin1Char('#')) || key.startsWith(QLatin1String("//")))
            continue;
        const QString trigger = table.getValue(key, TriggerColumn).trimmed();
        rows.append({ key, trigger.isEmpty() || trigger.toInt() != 0 });
    }
    return rows;
}
