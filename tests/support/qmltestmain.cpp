// The main function of a Qt Quick Test program of the ZK rig, built once per
// test by orvane_add_qml_test() with:
//   ORVANE_QML_TEST_NAME   the test's name (its screenshots' folder);
//   ORVANE_QML_TEST_DIR    the directory of its tst_*.qml files;
//   ORVANE_QML_TEST_FACADE the fixture application to run a real facade in,
//                          against the simulators, instead of a plain store.
#include "qmltestsetup.h"

#ifdef ORVANE_QML_TEST_FACADE
#include "facadefixture.h"
#include "versioncheck.h"
#include "zkcomponents.h"

#include <QQmlContext>
#include <QThread>

#include <functional>

// What a facade-mode test may do to the microcontroller simulator from QML,
// offered as the context property `mcu`. The simulator runs in a thread of
// its own, so that QML compiling and rendering in the main thread never
// delays its 50 ms acknowledgements; every call here runs there.
class McuControl : public QObject
{
    Q_OBJECT
public:
    explicit McuControl(FacadeFixture* fixture, QObject* parent = nullptr)
        : QObject(parent)
        , fixture(fixture)
    {
    }

    // Sets a field of the firmware's process image by its tag name and sends
    // the image; false for an unknown name.
    Q_INVOKABLE bool setImageValue(const QString& name, qint64 value)
    {
        bool known = false;
        inSimulator([&] {
            McuProcessDataService* processData = fixture->firmware->processData();
            known = processData->setValue(name, value);
            if (known)
                processData->sendImage();
        });
        return known;
    }

    // How often the firmware read a system event (McuSystemEventService::Event).
    Q_INVOKABLE int eventCount(int event) const
    {
        int count = 0;
        inSimulator([&] { count = fixture->firmware->events()->count(quint8(event)); });
        return count;
    }

    // How the firmware answers ARM_REQUEST and DISARM_REQUEST: "ok", "fail"
    // or "silent".
    Q_INVOKABLE bool setArmReply(const QString& reply) { return setReply(reply, true); }
    Q_INVOKABLE bool setDisarmReply(const QString& reply) { return setReply(reply, false); }

    // How long the firmware takes to answer ARM_REQUEST and DISARM_REQUEST
    // (ms; 0 at once).
    Q_INVOKABLE void setReplyDelayMs(int ms)
    {
        inSimulator([&] { fixture->firmware->events()->setReplyDelayMs(ms); });
    }

    // The references of the notification acknowledgements the firmware
    // received, oldest first.
    Q_INVOKABLE QVariantList acknowledgements() const
    {
        QVariantList references;
        inSimulator([&] {
            for (quint16 reference : fixture->notifications->acknowledgements())
                references.append(int(reference));
        });
        return references;
    }

    // Raises a notification (severity 0 to 2) as the firmware does, for the
    // notification list rather than a popup.
    Q_INVOKABLE void sendNotification(int reference, int severity, const QString& text)
    {
        inSimulator([&] {
            fixture->notifications->sendNotification(quint16(reference), 0, false, quint8(severity),
                                                     text);
        });
    }

    // Withdraws the notification of that reference.
    Q_INVOKABLE void sendWithdrawal(int reference)
    {
        inSimulator([&] { fixture->notifications->sendWithdrawal(quint16(reference)); });
    }

    // What the facade sent to the local "KRLauncher" server so far.
    Q_INVOKABLE QString launcherText() const { return QString::fromLatin1(fixture->launcherBytes); }

private:
    void inSimulator(const std::function<void()>& call) const { fixture->inSimulator(call); }

    bool setReply(const QString& reply, bool arm)
    {
        McuSystemEventService::Reply outcome;
        if (reply == QLatin1String("ok"))
            outcome = McuSystemEventService::Reply::Ok;
        else if (reply == QLatin1String("fail"))
            outcome = McuSystemEventService::Reply::Fail;
        else if (reply == QLatin1String("silent"))
            outcome = McuSystemEventService::Reply::Silent;
        else
            return false;
        inSimulator([&] {
            if (arm)
                fixture->firmware->events()->setArmReply(outcome);
            else
                fixture->firmware->events()->setDisarmReply(outcome);
        });
        return true;
    }

    FacadeFixture* fixture;
};

// The rig with the real facade: the fixture installation, the simulators of
// the facade's peers, one facade for the whole program.
class FacadeQmlTestSetup : public QmlTestSetup
{
public:
    using QmlTestSetup::QmlTestSetup;

protected:
    bool prepareEngine(QQmlEngine* engine) override
    {
        if (!fixture.link) {
            // The fixture runs the simulator in a thread of its own.
            if (!fixture.install(QStringLiteral(ORVANE_QML_TEST_FACADE)) || !fixture.startPeers())
                return false;
            fixture.construct();
            versionCheck = new VersionCheck(this);
            mcu = new McuControl(&fixture, this);
        }
        // What a program holding the facade gives its QML, and the simulator.
        ZKComponents::setUpEngine(engine, fixture.link, versionCheck);
        engine->rootContext()->setContextProperty(QStringLiteral("mcu"), mcu);
        return true;
    }

private:
    FacadeFixture fixture;
    VersionCheck* versionCheck = nullptr;
    McuControl* mcu = nullptr;
};
using Setup = FacadeQmlTestSetup;
#else
using Setup = QmlTestSetup;
#endif

int main(int argc, char** argv)
{
    Setup setup(QStringLiteral(ORVANE_QML_TEST_NAME));
    return setup.run(argc, argv, ORVANE_QML_TEST_DIR);
}

#ifdef ORVANE_QML_TEST_FACADE
#include "qmltestmain.moc"
#endif
