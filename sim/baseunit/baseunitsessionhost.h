#pragma once

#include "baseunitcodec.h"
#include "baseunitscript.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class BaseUnitSession;

// What the base unit's TCP server and its tunnel end have in common: the
// sessions they ran (open or ended) with one shared script, a log of every
// session's lines in order, and the sessions' main signals repeated. Lives
// in the thread that creates it.
class BaseUnitSessionHost : public QObject
{
    Q_OBJECT
public:
    BaseUnitScript* script() const { return shared.get(); }
    QList<BaseUnitSession*> sessions() const { return all; }
    QStringList log() const { return lines; } // every session's lines, in order

signals:
    void sessionStarted(BaseUnitSession* session);
    void connected();
    void disconnected();
    void messageReceived(quint8 msgId, const QByteArray& body);
    void initReceived(const BaseUnitInit& init);
    void logLine(const QString& line);

protected:
    // A null script is replaced by a default one.
    BaseUnitSessionHost(std::shared_ptr<BaseUnitScript> script, QObject* parent);
    ~BaseUnitSessionHost() override;

    // Keeps the session, repeats its signals and announces it.
    void adopt(BaseUnitSession* session);

    const std::shared_ptr<BaseUnitScript> shared;
    QList<BaseUnitSession*> all;

private:
    QStringList lines;
};
