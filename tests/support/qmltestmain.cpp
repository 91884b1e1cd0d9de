// The main function of a Qt Quick Test program of the ZK rig, built once per
// test by orvane_add_qml_test() with:
//   ORVANE_QML_TEST_NAME   the test's name (its screenshots' folder);
//   ORVANE_QML_TEST_DIR    the directory of its tst_*.qml files;
//   ORVANE_QML_TEST_FACADE the fixture application to run a real facade in,
//                          against the simulators, instead of a plain store.
#include "qmltestsetup.h"

#ifdef ORVANE_QML_TEST_FACADE
#include "facadefixture.h"

#include <QQmlContext>

// What a facade-mode test may do to the microcontroller simulator from QML,
// offered as the context property `mcu`.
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
        McuProcessDataService* processData = fixture->firmware->processData();
        if (!processData->setValue(name, value))
            return false;
        processData->sendImage();
        return true;
    }

private:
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
            if (!fixture.install(QStringLiteral(ORVANE_QML_TEST_FACADE)) || !fixture.startPeers()
                || !FacadeFixture::warmUpQml())
                return false;
            fixture.construct();
            mcu = new McuControl(&fixture, this);
        }
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("orvaneLink"), fixture.link);
        context->setContextProperty(QStringLiteral("tags"), fixture.link->getTags());
        context->setContextProperty(QStringLiteral("mcu"), mcu);
        return true;
    }

private:
    FacadeFixture fixture;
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
