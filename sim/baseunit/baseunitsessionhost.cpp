/*
 * Gathers the sessions of one carrier: adopt() keeps each session and forwards its signals, so
 * listeners can connect to the host alone.
 */
#include "baseunitsessionhost.h"

#include "baseunitsession.h"

BaseUnitSessionHost::BaseUnitSessionHost(std::shared_ptr<BaseUnitScript> script, QObject* parent)
    : QObject(parent)
    , shared(script ? std::move(script) : std::make_shared<BaseUnitScript>())
{
    // Queued connections can only copy registered argument types, and initReceived carries a
    // BaseUnitInit.
    qRegisterMetaType<BaseUnitInit>();
}

BaseUnitSessionHost::~BaseUnitSessionHost() = default;

void BaseUnitSessionHost::adopt(BaseUnitSession* session)
{
    all.append(session);
    connect(session, &BaseUnitSession::logLine, this, [this](const QString& line) {
        lines.append(line);
        emit logLine(line);
    });
    connect(session, &BaseUnitSession::connected, this, &BaseUnitSessionHost::connected);
    connect(session, &BaseUnitSession::disconnected, this, &BaseUnitSessionHost::disconnected);
    connect(session, &BaseUnitSession::messageReceived, this,
            &BaseUnitSessionHost::messageReceived);
    connect(session, &BaseUnitSession::initReceived, this, &BaseUnitSessionHost::initReceived);
    // Announced last, so a slot finds the session in sessions() and its signals already wired.
    emit sessionStarted(session);
}
