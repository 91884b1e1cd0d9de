import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The components' one way to the unit, in the rig without a facade: tags
// come from the rig's store, every facade call answers neutrally, the
// missing facade is said when the seam is first used, and a missing tag is
// named by the component that wants it.
TestCase {
    name: "UnitWithoutFacade"
    when: windowShown

    function initTestCase() {
        // This file's engine makes its own seam here, at the first use.
        ignoreWarning("ZKUnit: no facade (context property orvaneLink): nothing is sent to the unit")
        compare(ZKUnit.facade, null)
    }

    function test_tagsComeFromTheStore() {
        compare(ZKUnit.tagStore, tags)
        var encoder = ZKUnit.tag("encoder_value")
        verify(encoder)
        compare(encoder, tags.get("encoder_value"))
    }

    function test_noTag_data() {
        return [
            { tag: "empty name", name: "" },
            { tag: "unknown name", name: "no_such_tag" },
            { tag: "placeholder", name: "ZK_DEBUG_TAG" }
        ]
    }
    function test_noTag(data) {
        compare(ZKUnit.tag(data.name), null)
    }

    function test_facadeCallsAreNeutral() {
        compare(ZKUnit.notificationStore, null)
        compare(ZKUnit.users(), null)
        compare(ZKUnit.apps(), null)
        compare(ZKUnit.armWhenJoysticksAtRest(), false)
        compare(ZKUnit.disarm(), false)
        // Nothing to reach, nothing thrown.
        ZKUnit.closeApp()
        ZKUnit.startApp("controlapp")
        ZKUnit.startApp("controlapp", "secret")
        ZKUnit.acknowledge(3)
        ZKUnit.acknowledgePopup(3)
    }

    function test_missingTagsAreNamedTogether() {
        ignoreWarning("ZKTest: no tag no_such_tag, other_tag")
        ZKUnit.warnMissingTags("ZKTest", ["encoder_value", "no_such_tag", "", "other_tag"])
        // Every name known: nothing to say.
        ZKUnit.warnMissingTags("ZKTest", ["encoder_value", "encoder_switch"])
    }
}
