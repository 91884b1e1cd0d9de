#pragma once

#include "servicebase.h"

#include <QVector>

class ProcessdataElement;
class QTimer;
class TagDatabase;

// Service 1: process data both ways. In: every payload from the
// microcontroller is its process image, handed whole to the tag store, which
// cuts it into the input tags. Out: every 500 ms the eight fixed fields
// (ru_identity, rc_state, g_link_status, g_link_rssi, g_link_cable,
// ru_battery, ru_charge_state, led_control_1_to_8), each encoded by its tag's
// type and size, go out concatenated as one class-1 message.
// Lives in the service thread; the tag store is reached queued.
class ProcessData : public ServiceBase
{
    Q_OBJECT
public:
    static constexpr int storeAndSendIntervalMs = 500;

    ProcessData(quint8 serviceId, TagDatabase* tagDatabase, QObject* parent);

    // Passes the payload on unchanged as newProcessData.
    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

signals:
    // One incoming process image.
    void newProcessData(QByteArray data);

public slots:
    // Encodes the eight fields and sends them; a field that cannot be
    // encoded spoils this tick, and nothing is sent until the next.
    void storeAndSendProcessData();

private:
    TagDatabase* tagDatabase = nullptr;
    QVector<ProcessdataElement*> processDataVector;
    QTimer* sendDataTimer = nullptr;
};
