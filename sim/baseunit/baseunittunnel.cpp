#include "baseunittunnel.h"

#include "baseunitsession.h"

BaseUnitTunnel::BaseUnitTunnel(std::shared_ptr<BaseUnitScript> script, QObject* parent)
    : QObject(parent)
    , shared(script ? std::move(script) : std::make_shared<BaseUnitScript>())
{
    qRegisterMetaType<BaseUnitInit>();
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
    if (!current)
        startSession();
    return current;
}

void BaseUnitTunnel::startSession()
{
    auto* session = new BaseUnitSession(BaseUnitSession::Carrier::Tunnel, shared,
                                        QStringLiteral("tunnel"), this);
    current = session;
    all.append(session);
    connect(session, &BaseUnitSession::logLine, this, [this](const QString& line) {
        lines.append(line);
        emit logLine(line);
    });
    // An ended session keeps its writes flowing: a late acknowledgement of
    // the remote's last message still goes out.
    connect(session, &BaseUnitSession::writeRequested, this, &BaseUnitTunnel::frameToTunnel);
    connect(session, &BaseUnitSession::closeRequested, session, &BaseUnitSession::end);
    connect(session, &BaseUnitSession::fallbackDeinitReceived, session, &BaseUnitSession::end);
    connect(session, &BaseUnitSession::connected, this, &BaseUnitTunnel::connected);
    connect(session, &BaseUnitSession::disconnected, this, &BaseUnitTunnel::disconnected);
    connect(session, &BaseUnitSession::messageReceived, this, &BaseUnitTunnel::messageReceived);
    connect(session, &BaseUnitSession::initReceived, this, &BaseUnitTunnel::initReceived);
    emit sessionStarted(session);
    session->open();
}
