#pragma once

#include <QObject>

// The base unit's view of which remote units are paired to it. Part of the
// transports' interface for a base-unit program; the remote unit's transports
// are given a null pointer and never ask it.
class Configuration : public QObject
{
    Q_OBJECT
public:
    explicit Configuration(QObject* parent = nullptr);

    // This library keeps no pairing list: always false.
    bool isRemotePaired(quint16 remoteId);
};
