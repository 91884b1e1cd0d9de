#pragma once

#include <QByteArray>
#include <QObject>

// Appends, checks and removes the CRC that closes one internal-link message.
// No state; owned by the transport layer and lives in the service thread.
class MessageLayer : public QObject
{
    Q_OBJECT
public:
    explicit MessageLayer(QObject* parent = nullptr);

    void add(QByteArray& data);
    void remove(QByteArray& data);
    bool check(QByteArray data);
};
