#pragma once

#include "baseunitsessionhost.h"

#include <memory>

// The base unit's end of the G-link tunnel through the two microcontrollers:
// whole frames in by frameFromTunnel(), each session write out as one
// frameToTunnel() (the microcontroller simulator's service 5 relays them).
// No heartbeats are expected or sent here. A FALLBACK_DEINIT from the remote
// is acknowledged and ends the session; the next frame starts a new one
// (the first frame starts the first).
// Lives in the thread that creates it.
class BaseUnitTunnel : public BaseUnitSessionHost
{
    Q_OBJECT
public:
    explicit BaseUnitTunnel(std::shared_ptr<BaseUnitScript> script = nullptr,
                            QObject* parent = nullptr);
    ~BaseUnitTunnel() override;

    // The newest session (perhaps ended); starts one when none has started yet.
    BaseUnitSession* session();

public slots:
    void frameFromTunnel(const QByteArray& frame);

signals:
    void frameToTunnel(const QByteArray& frame);

private:
    void startSession();

    BaseUnitSession* current = nullptr;
};
