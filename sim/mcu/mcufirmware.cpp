/*
 * Creates the three services on one simulator and copies every state change of the event service
 * into the process image.
 */
#include "mcufirmware.h"

#include "mcuconfigurationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"

McuFirmware::McuFirmware(McuSimulator* mcu, QObject* parent)
    : QObject(parent)
    , simulator(mcu)
    , eventService(new McuSystemEventService(mcu))
    , processService(new McuProcessDataService(mcu))
    , configurationService(new McuConfigurationService(mcu))
{
    connect(eventService, &McuSystemEventService::stateChanged, processService,
            [this](quint8 state) {
                processService->setValue(QLatin1String(StateField), state);
                // While the simulator is stopped the state is only stored, and goes out with the
                // next image sent.
                if (simulator->isRunning())
                    processService->sendImage();
            });
}

bool McuFirmware::loadTables(const QString& applicationsDir)
{
    if (!processService->loadTables(applicationsDir))
        return false;
    // Loading replaced the image with zeros, so the current state has to be written again.
    processService->setValue(QLatin1String(StateField), eventService->state());
    return true;
}

QString McuFirmware::errorString() const
{
    return processService->errorString();
}
