#pragma once

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class OrvaneLink;
class PairClient;

// The service application's start-up, shared by its main function and its
// screen's test: the process settings, the facade, the pairing client, the
// ZK library's objects and types, the context properties and the root
// document "qml/main.qml" beside the program. Main thread.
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
    // the seven context properties and loads the root document. Whether a
    // window came of it; the program runs on either way.
    bool start();

    // Runs the event loop; returns its exit code.
    int run();

    QQmlApplicationEngine* engine() const { return engine_.get(); }
    OrvaneLink* orvaneLink() const { return orvaneLink_; }
    PairClient* pairClient() const { return pairClient_; }
    QString applicationDir() const { return applicationDir_; }

private:
    std::unique_ptr<QGuiApplication> application_;
    // Never deleted before the process ends, as on the unit: threads of the
    // facade outlive the engine's teardown.
    OrvaneLink* orvaneLink_ = nullptr;
    PairClient* pairClient_ = nullptr;
    QString applicationDir_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};
