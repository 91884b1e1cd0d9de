#include "processdata.h"

#include "processdataelement.h"
#include "tagdatabase.h"

#include <QTimer>

namespace {
// The outgoing fields in send order.
const char* const OutgoingTags[] = {
    "ru_identity",  "rc_state",   "g_link_status",   "g_link_rssi",
    "g_link_cable", "ru_battery", "ru_charge_state", "led_control_1_to_8",
};
constexpr quint8 ProcessDataMessageClass = MSG_CLASS_TRANSP_ACK;
} // namespace

ProcessData::ProcessData(quint8 serviceId, TagDatabase* tagDatabase, QObject* parent)
    : ServiceBase(parent, qint8(serviceId))
    , tagDatabase(tagDatabase)
{
    if (tagDatabase) {
        sendDataTimer = new QTimer(this);
        // Precise: a coarse timer may run the period up to 5 % short.
        sendDataTimer->setTimerType(Qt::PreciseTimer);
        connect(sendDataTimer, SIGNAL(timeout()), this, SLOT(storeAndSendProcessData()));
        sendDataTimer->start(storeAndSendIntervalMs);
    }
    for (const char* name : OutgoingTags)
        processDataVector.append(
            new ProcessdataElement(this, QString::fromLatin1(name), tagDatabase));
    if (tagDatabase)
        connect(this, SIGNAL(newProcessData(QByteArray)), tagDatabase,
                SLOT(processProsessData(QByteArray)));
}

void ProcessData::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    Q_UNUSED(fromLink)
    Q_UNUSED(messageClass)
    emit newProcessData(data);
}

void ProcessData::storeAndSendProcessData()
{
    QByteArray payload;
    for (const ProcessdataElement* element : qAsConst(processDataVector)) {
        bool ok = false;
        const QByteArray field = element->getValue(&ok);
        if (!ok)
            return; // the element has said why; the next tick tries again
        payload.append(field);
    }
    emit readyReadFromService(payload, Internal, serviceId, ProcessDataMessageClass);
}
