#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "notificationtypes.h"

class OrvaneLink;
class QTextStream;
class QTimer;
class Tag;

// Prints what the facade shows a newcomer, one plain line each on standard
// output: the state machine's states, the configuration parameters read from
// the microcontroller, the process data flowing in and out, the battery,
// notifications and the operator's acknowledgements (the popup's "OK"), and
// the unit's addresses. Lives in the main thread.
class DemoPrinter : public QObject
{
    Q_OBJECT
public:
    // Period of the process-data summary line (ms).
    static constexpr int SummaryIntervalMs = 2000;
    DemoPrinter(OrvaneLink* link, QTextStream* out, QObject* parent = nullptr);

    // The operator answered the notification's popup: prints it and
    // acknowledges it to the microcontroller. A negative reference (nothing
    // to acknowledge) is ignored.
    Q_INVOKABLE void acknowledge(int reference);

private slots:
    void printSummary();

private:
    void print(const QString& line);
    void watch(const QString& tagName, void (DemoPrinter::*handler)(Tag*));
    void onState(Tag* tag);
    void onConfiguration(Tag* tag);
    void onValue(Tag* tag);
    void onNotification(const QString& kind, const QString& message, NOTIFICATION_ID_T id,
                        int reference, quint8 severity);

    OrvaneLink* link;
    QTextStream* out;
    QTimer* summaryTimer;
    // Process-data tags changed since the last summary line, by name.
    QStringList changedInputs;
    QStringList changedOutputs;
};
