#pragma once

#include "baseunitcodec.h"
#include "baseunitscript.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class BaseUnitSession;

// The base unit's end of the G-link tunnel through the two microcontrollers:
// whole frames in by frameFromTunnel(), each session write out as one
// frameToTunnel() (the microcontroller simulator's service 5 relays them).
// No heartbeats are expected or sent here. A FALLBACK_DEINIT from the remote
// is acknowledged and ends the session; the next frame starts a new one
// (the first frame starts the first).
// Lives in the thread that creates it.
class BaseUnitTunnel : public QObject
{
    Q_OBJECT
public:
    explicit BaseUnitTunnel(std::shared_ptr<BaseUnitScript> script = nullptr,
                            QObject* parent = nullptr);
    ~BaseUnitTunnel() override;

    BaseUnitScript* script() const { return shared.get(); }
    // The newest session (perhaps ended); starts one when none has started yet.
    BaseUnitSession* session();
    QList<BaseUnitSession*> sessions() const { return all; }
    QStringList log() const { return lines; }

public slots:
    void frameFromTunnel(const QByteArray& frame);

signals:
    void frameToTunnel(const QByteArray& frame);
    void sessionStarted(BaseUnitSession* session);
    void connected();
    void disconnected();
    void messageReceived(quint8 msgId, const QByteArray& body);
    void initReceived(const BaseUnitInit& init);
    void logLine(const QString& line);

private:
    void startSession();

    const std::shared_ptr<BaseUnitScript> shared;
    BaseUnitSession* current = nullptr;
    QList<BaseUnitSession*> all;
    QStringList lines;
};
