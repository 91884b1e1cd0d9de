#pragma once

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class OrvaneLink;
class PairClient;
class VersionCheck;
class ZKEncoderAPI;

// The service application's start-up, shared by its main function and its
// screen's test: the process settings, the facade, the pairing client, the
// version checker and the encoder object, the program's QML types, the ZK
// library's set-up of the engine beside the encoder and the pairing client,
// and the root document "qml/main.qml" beside the program. Main thread.
class ServiceAppStartup
{
public:
    static constexpr const char* RootDocument = "/qml/main.qml";

    // Sets the input method and high-DPI scaling, then creates the GUI
    // application object: the settings must precede the object.
    ServiceAppStartup(int& argc, char** argv);
    ~ServiceAppStartup();
    ServiceAppStartup(const ServiceAppStartup&) = delete;
    ServiceAppStartup& operator=(const ServiceAppStartup&) = delete;

    // Creates the facade, the pairing client (which starts polling), the
    // version checker and the encoder object, registers the QML types, sets
    // the seven context properties and loads the root document. False, after
    // a critical line, when the root document made no window: the program
    // then ends with an error instead of running without a screen.
    bool start();

    // Runs the event loop; returns its exit code.
    int run();

    QQmlApplicationEngine* engine() const { return engine_.get(); }
    OrvaneLink* orvaneLink() const { return orvaneLink_; }
    PairClient* pairClient() const { return pairClient_; }
    VersionCheck* versionCheck() const { return versionCheck_; }
    ZKEncoderAPI* encoderAPI() const { return encoderAPI_; }

private:
    std::unique_ptr<QGuiApplication> application_;
    // Never deleted before the process ends, as on the unit: threads of the
    // facade outlive the engine's teardown.
    OrvaneLink* orvaneLink_ = nullptr;
    PairClient* pairClient_ = nullptr;
    VersionCheck* versionCheck_ = nullptr;
    ZKEncoderAPI* encoderAPI_ = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};
