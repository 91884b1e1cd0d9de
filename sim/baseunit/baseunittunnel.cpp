/*
 * Runs sessions one after another over the tunnel, replacing an ended one when the next frame
 * arrives.
 */
#include "baseunittunnel.h"

#include "baseunitsession.h"

BaseUnitTunnel::BaseUnitTunnel(std::shared_ptr<BaseUnitScript> script, QObject* parent)
    : BaseUnitSessionHost(std::move(script), parent)
{
}

BaseUnitTunnel::~BaseUnitTunnel() = default;

void BaseUnitTunnel::frameFromTunnel(const QByteArray& frame)
{
    if (!current || !current->isOpen())
        startSession();
    current->receiveBytes(frame);
}

BaseUnitSession* BaseUnitTunnel::session()
{
    // An ended session is returned too, so what it recorded can still be read.
    if (!current)
        startSession();
    return current;
}

void BaseUnitTunnel::startSession()
{
    auto* session = new BaseUnitSession(BaseUnitSession::Carrier::Tunnel, shared,
                                        QStringLiteral("tunnel"), this);
    current = session;
    // An ended session keeps its writes flowing: a late acknowledgement of
    // the remote's last message still goes out.
    connect(session, &BaseUnitSession::writeRequested, this, &BaseUnitTunnel::frameToTunnel);
    // The tunnel itself has nothing to close, so close and abort both just end the session.
    connect(session, &BaseUnitSession::closeRequested, session, &BaseUnitSession::end);
    connect(session, &BaseUnitSession::fallbackDeinitReceived, session, &BaseUnitSession::end);
    // Before open(), so that the host already repeats connected().
    adopt(session);
    session->open();
}
