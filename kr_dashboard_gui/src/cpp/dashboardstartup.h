#pragma once

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QString>
#include <QUrl>

#include <memory>

class OrvaneLink;
class VersionCheck;

// The dashboard's start-up, shared by its main function, its tests and its
// benchmark: the process settings, the facade and the version checker, the
// fonts, the ZK library's set-up of the engine, the root document. Main
// thread.
class DashboardStartup
{
public:
    // Where the dashboard's resources keep the eleven Titillium Web faces.
    static constexpr const char* FontDirectory = ":/res/fonts/ttf";
    static constexpr const char* RootDocument = "qrc:/main.qml";

    // Sets the input method and high-DPI scaling, then creates the GUI
    // application object: the settings must precede the object.
    DashboardStartup(int& argc, char** argv);
    ~DashboardStartup();
    DashboardStartup(const DashboardStartup&) = delete;
    DashboardStartup& operator=(const DashboardStartup&) = delete;

    // Creates the facade and the version checker, adds the fonts found under
    // fontDirectory (a missing face is skipped), registers the QML types, sets
    // the context properties and loads the root document. False, after a
    // critical line, when the root document made no window: the program then
    // ends with an error instead of running without a screen.
    bool start(const QUrl& rootDocument = QUrl(QLatin1String(RootDocument)),
               const QString& fontDirectory = QLatin1String(FontDirectory));

    // Runs the event loop; returns its exit code.
    int run();

    QGuiApplication& application() { return *application_; }
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    OrvaneLink* orvaneLink() const { return orvaneLink_; }
    VersionCheck* versionCheck() const { return versionCheck_; }
    // The number of faces added to the font database.
    int fontsAdded() const { return fontsAdded_; }

private:
    std::unique_ptr<QGuiApplication> application_;
    // Never deleted before the process ends: threads of the facade outlive
    // the engine's teardown, and the launcher ends the program anyway.
    OrvaneLink* orvaneLink_ = nullptr;
    VersionCheck* versionCheck_ = nullptr;
    int fontsAdded_ = 0;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};
