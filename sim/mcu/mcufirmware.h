#pragma once

#include <QObject>
#include <QString>

class McuConfigurationService;
class McuProcessDataService;
class McuSimulator;
class McuSystemEventService;

// The firmware's services 0, 1 and 2 plugged into one simulator and wired as
// the firmware runs them: its state (service 0) is the "state" field of its
// process image (service 1), and every change of it goes out at once as a
// new image. Owns nothing: the services are children of the simulator.
// Lives in the simulator's thread.
class McuFirmware : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* StateField = "state";

    // `applicationsDir` holds the installation's ".config" tag tables; false
    // with errorString() when they cannot be read.
    explicit McuFirmware(McuSimulator* mcu, QObject* parent = nullptr);
    bool loadTables(const QString& applicationsDir);
    QString errorString() const;

    McuSimulator* mcu() const { return simulator; }
    McuSystemEventService* events() const { return eventService; }
    McuProcessDataService* processData() const { return processService; }
    McuConfigurationService* configuration() const { return configurationService; }

private:
    McuSimulator* simulator;
    McuSystemEventService* eventService;
    McuProcessDataService* processService;
    McuConfigurationService* configurationService;
};
