#include "systemeventservice.h"

#include "system/hostseam.h"

#include <QDebug>
#include <QTimer>
#include <QtQml>

namespace {
constexpr quint8 EventMessageClass = MSG_CLASS_TRANSP_ACK;
constexpr const char* QmlModule = "Zelkora.Services";
constexpr int QmlMajor = 1;
constexpr int QmlMinor = 0;
} // namespace

SystemEventService::SystemEventService(QObject* parent, quint8 serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
    sendResetTimer = new QTimer(this);
    sendResetTimer->setInterval(SendResetIntervalMs);
    // Precise: a coarse timer fires up to 5 % early, the firmware counts on the periods.
    sendResetTimer->setTimerType(Qt::PreciseTimer);
    connect(sendResetTimer, SIGNAL(timeout()), this, SLOT(sendReset()));
    stopResetTimer = new QTimer(this);
    stopResetTimer->setInterval(StopResetIntervalMs);
    stopResetTimer->setTimerType(Qt::PreciseTimer);
    connect(stopResetTimer, SIGNAL(timeout()), this, SLOT(stopResetTimeout()));

    qmlRegisterUncreatableType<SystemEventService>(QmlModule, QmlMajor, QmlMinor, "SystemEvent",
                                                   QStringLiteral("Do not instance!"));

    // Not yet connected to the service layer: this first RESET goes nowhere,
    // the first one on the wire is the first timer tick's.
    enterState(NO_RI_Link);
}

void SystemEventService::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    Q_UNUSED(fromLink)
    Q_UNUSED(messageClass)
    if (data.isEmpty())
        return;
    handleEvent(quint8(data.at(0)));
}

void SystemEventService::reportState()
{
    emit systemStateReported(quint8(currentState));
}

void SystemEventService::selectSystem()
{
    calls.run([this] { sendEvent(SELECT); });
}

void SystemEventService::unselectSystem()
{
    calls.run([this] {
        ++unselectsInFlight;
        sendEvent(UNSELECT);
    });
}

void SystemEventService::arm()
{
    calls.run([this] {
        handleEvent(ARM_REQUEST);
        sendEvent(ARM_REQUEST);
    });
}

void SystemEventService::disarm()
{
    calls.run([this] { sendEvent(DISARM_REQUEST); });
}

void SystemEventService::setInactive()
{
    calls.run([this] { sendEvent(INACTIVITY); });
}

void SystemEventService::powerOff()
{
    calls.run([this] { sendEvent(POWER_OFF); });
}

void SystemEventService::resetAckRecieved()
{
    handleEvent(ACK_RECIEVED);
}

void SystemEventService::internalLinkFailed()
{
    // The state machine first: an application that ends on the failure asks
    // to close while the one waiting for the UNSELECT still waits.
    handleEvent(INTERNAL_FAIL);
    endUnselect(false);
}

void SystemEventService::eventAcknowledged(quint8 event)
{
    if (event != UNSELECT || unselectsInFlight == 0)
        return;
    --unselectsInFlight;
    if (unselectsInFlight == 0)
        emit unselectEnded(true);
}

void SystemEventService::endUnselect(bool acknowledged)
{
    if (unselectsInFlight == 0)
        return;
    unselectsInFlight = 0;
    emit unselectEnded(acknowledged);
}

void SystemEventService::machineStop()
{
    handleEvent(MACHINE_STOP);
}

void SystemEventService::rcState(QVariant state)
{
    const int value = state.toInt();
    qDebug() << "RC state changed:" << value << "-" << RCStateToString(value);
    if (value == int(RcState::Stop))
        handleEvent(MACHINE_STOP);
}

void SystemEventService::sendReset()
{
    sendEvent(RESET);
}

void SystemEventService::stopResetTimeout()
{
    handleEvent(MACHINE_STOP_RESET_TIMEOUT);
}

void SystemEventService::sendEvent(Events event)
{
    emit readyReadFromService(QByteArray(1, char(event)), Internal, serviceId, EventMessageClass);
}

void SystemEventService::handleEvent(quint8 event)
{
    const States previous = currentState;
    switch (event) {
    case RESET:
        qDebug() << "RESET EVENT";
        if (currentState == SELECTED || currentState == ARMED_ENABLED)
            currentState = EXIT_APPLICATION;
        break;
    case ARM_REQUEST:
        qDebug() << "ARM_REQUEST";
        if (currentState == SELECTED)
            currentState = ARMING;
        break;
    case SELECT_OK:
        qDebug() << "SELECT OK EVENT";
        emit systemSelected(true);
        if (currentState == WAITING)
            currentState = SELECTED;
        break;
    case SELECT_FAIL:
        qDebug() << "SELECT FAIL EVENT";
        emit systemSelected(false);
        if (currentState == WAITING)
            currentState = EXIT_APPLICATION;
        break;
    case UNSELECT_DONE:
        qDebug() << "UNSELECT DONE EVENT";
        emit systemSelected(false);
        break;
    case ARM_OK:
        qDebug() << "ARM OK EVENT";
        if (currentState == ARMING)
            currentState = ARMED_ENABLED;
        break;
    case ARM_FAIL:
        qDebug() << "ARM FAIL EVENT";
        if (currentState == ARMING)
            currentState = SELECTED;
        break;
    case DISARM_DONE:
        qDebug() << "DISARM DONE EVENT";
        if (currentState == ARMED_ENABLED)
            currentState = SELECTED;
        break;
    case SHUTDOWN:
        qDebug() << "SHUTDOWN EVENT";
        currentState = POWERING_DOWN;
        break;
    case ACK_RECIEVED:
        qDebug() << "ACK_RECIEVED EVENT";
        if (currentState == NO_RI_Link)
            currentState = WAITING;
        break;
    case INTERNAL_FAIL:
        qDebug() << "INTERNAL_FAIL";
        if (currentState == SELECTED || currentState == ARMED_ENABLED)
            currentState = EXIT_APPLICATION;
        break;
    case MACHINE_STOP:
        qDebug() << "MACHINE_STOP";
        if (currentState == ARMED_ENABLED) {
            currentState = STOP;
            stopResetTimer->start(StopResetIntervalMs);
        }
        break;
    case MACHINE_STOP_RESET_TIMEOUT:
        qDebug() << "MACHINE_STOP_RESET_TIMEOUT";
        if (currentState == STOP) {
            stopResetTimer->stop();
            currentState = SELECTED;
        }
        break;
    default:
        qDebug() << "No handler for this event..." << int(event);
        break;
    }
    if (currentState != previous)
        enterState(currentState);
    emit systemNewEvent(event);
}

void SystemEventService::enterState(States state)
{
    currentState = state;
    switch (state) {
    case NO_RI_Link:
        qDebug() << "State: NO_RI_Link";
        sendEvent(RESET);
        sendResetTimer->start(SendResetIntervalMs);
        break;
    case WAITING:
        sendResetTimer->stop();
        qDebug() << "State: WAITING";
        break;
    case SELECTED:
        qDebug() << "State: SELECTED";
        // The transport layer empties its send buffer on SELECTED.
        endUnselect(false);
        break;
    case ARMED_ENABLED:
        qDebug() << "State: ARMED_ENABLED";
        break;
    case STOP:
        qDebug() << "State: STOP";
        emit systemEmergencyStop();
        break;
    case POWERING_DOWN:
        qDebug() << "State: POWERING_DOWN";
        if (HostSeam::runSystemCommand(QStringLiteral("shutdown"),
                                       { QStringLiteral("-h"), QStringLiteral("now") }))
            qDebug() << "**********SHUTDOWN CALLED**********";
        else
            qDebug() << "**********SHUTDOWN FAILED**********";
        break;
    case EXIT_APPLICATION:
        qDebug() << "State: EXIT_APPLICATION";
        emit exitApplication();
        break;
    case ARMING:
        qDebug() << "State: ARMING";
        break;
    }
    emit systemStateChanged(quint8(state));
}

QString RCStateToString(int state)
{
    switch (RcState(state)) {
    case RcState::Selected:
        return QStringLiteral("Selected");
    case RcState::Armed:
        return QStringLiteral("Armed");
    case RcState::Enabled:
        return QStringLiteral("Enabled");
    case RcState::Stop:
        return QStringLiteral("Stop");
    case RcState::NoRiLink:
        return QStringLiteral("No RI-Link");
    case RcState::Waiting:
        return QStringLiteral("Waiting");
    case RcState::PoweringDown:
        return QStringLiteral("Powering down");
    }
    return QStringLiteral("UNDEFINED RCState") + QString::number(state);
}
