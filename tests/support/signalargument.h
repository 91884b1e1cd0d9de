#pragma once

#include <QMetaMethod>
#include <QSignalSpy>
#include <QVariant>

// One argument of one recorded emission, by the signal's parameter name:
// `argument(spy, 0, &GLinkTransportBase::messageSent, "refNr")` rather than
// `spy.at(0).at(1)`, so a row still reads right when a signal gains or
// reorders parameters. An invalid QVariant when there is no such call or name.
template<typename Signal>
QVariant argument(const QSignalSpy& spy, int call, Signal signal, const char* name)
{
    const int index = QMetaMethod::fromSignal(signal).parameterNames().indexOf(name);
    if (call < 0 || call >= spy.size() || index < 0 || index >= spy.at(call).size())
        return QVariant();
    return spy.at(call).at(index);
}
