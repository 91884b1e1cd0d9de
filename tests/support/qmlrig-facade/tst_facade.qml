import QtQuick 2.9
import QtTest 1.2

// The rig with a real facade: `orvaneLink`, its tag store as `tags`, and the
// microcontroller simulator's process image as `mcu`.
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

        function test_processImageReachesTheTags() {
            verify(mcu.setImageValue("encoder_value", 42))
            tryCompare(tags.get("encoder_value"), "value", 42, 10000)
            verify(!mcu.setImageValue("no_such_field", 1))
        }
    }
}
