import QtQuick 2.9
import QtTest 1.2

// The rig with a real facade: what every program holding the facade gives
// its QML (`orvaneLink`, `versionCheck`, its tag store as `tags`, its
// application store as `apps`, the program's directory as `applicationDir`),
// and the microcontroller simulator's process image as `mcu`.
Item {
    width: 200
    height: 100

    TestCase {
        name: "QmlRigFacade"
        when: windowShown

        function test_tagsAreTheFacadesStore() {
            verify(orvaneLink)
            compare(tags, orvaneLink.getTags())
        }

        function test_theProgramsContext() {
            compare(apps, orvaneLink.getApps())
            compare(typeof applicationDir, "string")
            verify(applicationDir.endsWith("/Applications/controlapp"), applicationDir)
            // The installation's manifests, as the dashboard's cards read them.
            verify(versionCheck.getVersion().length > 0)
        }

        function test_processImageReachesTheTags() {
            verify(mcu.setImageValue("encoder_value", 42))
            tryCompare(tags.get("encoder_value"), "value", 42, 10000)
            verify(!mcu.setImageValue("no_such_field", 1))
        }
    }
}
