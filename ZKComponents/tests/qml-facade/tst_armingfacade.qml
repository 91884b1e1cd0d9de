import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The arm toggle and the close item on a real facade against the
// microcontroller simulator: what a tap or a drag sends (counted by the
// simulator), the looks that follow the states it answers with, and
// "appClose" at the local launcher stand-in.
Rectangle {
    id: root
    width: 900
    height: 300
    color: Style.color.backgroundSecondary

    // The simulator's event codes.
    readonly property int armRequest: 3
    readonly property int disarmRequest: 4
    readonly property int unselect: 2
    readonly property int waitMs: 20000
    readonly property var sticks: ["joystick_01", "joystick_02", "joystick_03", "joystick_04"]

    Component {
        id: panelComponent
        Rectangle {
            x: 10; y: 10
            width: 860; height: 200
            color: Style.color.backgroundSecondary
            property alias toggle: toggle
            property alias label: label
            property alias closeItem: closeItem
            ZKArmToggle { id: toggle; x: 10; y: 10 }
            ZKArmState { id: label; x: 10; y: toggle.y + toggle.height + 20 }
            Item {
                x: 560; y: 10; width: 280; height: 180
                ZKCloseAppItem { id: closeItem }
            }
        }
    }

    TestCase {
        name: "ArmingOnTheFacade"
        when: windowShown

        property var stateTag: null

        function initTestCase() {
            stateTag = tags.get("systemEventServiceState")
            verify(stateTag)
            waitForState(SystemEvent.SELECTED)
        }

        // Every test starts selected, with every stick centred and the
        // firmware answering at once.
        function init() {
            verify(mcu.setArmReply("ok"))
            verify(mcu.setDisarmReply("ok"))
            mcu.setReplyDelayMs(0)
            for (var i = 0; i < sticks.length; ++i)
                setStick(sticks[i], 0)
            if (Number(stateTag.value) === SystemEvent.ARMED_ENABLED)
                orvaneLink.disarm()
            waitForState(SystemEvent.SELECTED)
        }

        function waitForState(state) {
            tryVerify(function () { return Number(stateTag.value) === state }, waitMs,
                      "state " + state)
        }

        function waitForCount(event, count) {
            tryVerify(function () { return mcu.eventCount(event) === count }, waitMs,
                      "event " + event + " seen " + count + " times")
        }

        function setStick(name, value) {
            verify(mcu.setImageValue(name, value))
            tryVerify(function () { return Number(tags.get(name).value) === value }, waitMs, name)
        }

        function armFirst() {
            var before = mcu.eventCount(armRequest)
            orvaneLink.arm()
            waitForState(SystemEvent.ARMED_ENABLED)
            compare(mcu.eventCount(armRequest), before + 1)
        }

        function tap(t) {
            mouseClick(t, t.width / 2, t.height / 2)
        }

        // Drags the knob from its centre through the points of `path` (x in
        // the toggle) and releases at the last.
        function dragKnob(t, path) {
            var y = t.height / 2
            var x = t.knob.x + t.knob.width / 2
            mousePress(t, x, y)
            for (var i = 0; i < path.length; ++i) {
                var target = path[i]
                for (var s = 1; s <= 8; ++s)
                    mouseMove(t, x + (target - x) * s / 8, y)
                x = target
            }
            mouseRelease(t, x, y)
        }

        function settle(t) {
            tryCompare(t.knob, "x", t.checked ? t.knobTravel : 0)
        }

        function same(a, b) {
            return String(a) === String(b)
        }

        // A tap from SELECTED: one ARM_REQUEST and "Arming..." at once, then
        // "Armed" on the alarm colour; a tap on that: one DISARM_REQUEST,
        // "Disarming...", and back to "Disarmed".
        function test_armTapAndDisarm() {
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            verify(t.enabled)
            verify(!t.checked)
            var arms = mcu.eventCount(armRequest)
            tap(t)
            compare(t.textOn, "Arming...")
            verify(t.checked)
            verify(!t.enabled)
            verify(same(t.backgoundColorOn, Style.color.fontPrimary))
            waitForState(SystemEvent.ARMED_ENABLED)
            compare(mcu.eventCount(armRequest), arms + 1)
            verify(t.checked)
            verify(t.enabled)
            compare(t.textOn, "Armed")
            verify(same(t.backgoundColorOn, Style.color.alarm))
            compare(panel.closeItem.text, "Disarm before closing")
            settle(t)
            waitForRendering(panel)
            screenshots.save(panel, "facade-armed")

            var disarms = mcu.eventCount(disarmRequest)
            tap(t)
            compare(t.textOff, "Disarming...")
            verify(!t.checked)
            verify(!t.enabled)
            verify(same(t.backgoundColorOff, Style.color.alarm))
            waitForState(SystemEvent.SELECTED)
            compare(mcu.eventCount(disarmRequest), disarms + 1)
            tryCompare(t, "enabled", true)
            verify(!t.checked)
            compare(t.textOff, "Disarmed")
            compare(mcu.eventCount(armRequest), arms + 1)
            settle(t)
            waitForRendering(panel)
            screenshots.save(panel, "facade-disarmed")
        }

        // While the firmware takes its time: "Arming..." on the light
        // switch, its knob on the armed side, the label in ARMING.
        function test_armingLook() {
            mcu.setReplyDelayMs(3000)
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            waitForRendering(panel)
            tap(t)
            waitForState(SystemEvent.ARMING)
            settle(t)
            compare(t.textOn, "Arming...")
            verify(t.checked)
            verify(!t.enabled)
            compare(panel.label.type, "Arming...")
            waitForRendering(panel)
            screenshots.save(panel, "facade-arming")
            waitForState(SystemEvent.ARMED_ENABLED)
            compare(t.textOn, "Armed")
        }

        function test_armFailUnchecks() {
            verify(mcu.setArmReply("fail"))
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            // Only the state may bring the switch back here.
            t.requestTimeoutMs = 600000
            var arms = mcu.eventCount(armRequest)
            tap(t)
            verify(t.checked)
            waitForCount(armRequest, arms + 1)
            tryCompare(t, "enabled", true, waitMs)
            verify(!t.checked)
            compare(t.textOff, "Disarmed")
            compare(Number(stateTag.value), SystemEvent.SELECTED)
        }

        // Gestures that must send nothing; a later tap sending exactly one
        // ARM_REQUEST shows that none went before it.
        function test_gesturesThatSendNothing_data() {
            return [
                { tag: "tap, joystick_02 off centre", stick: "joystick_02", value: 40,
                  gesture: "tap" },
                { tag: "drag, joystick_04 off centre", stick: "joystick_04", value: 200,
                  gesture: "drag" },
                { tag: "tap, joystick_01 off centre", stick: "joystick_01", value: 1,
                  gesture: "tap" },
                { tag: "drag given up", stick: "", value: 0, gesture: "dragBack" }
            ]
        }

        function test_gesturesThatSendNothing(data) {
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            if (data.stick !== "")
                setStick(data.stick, data.value)
            var arms = mcu.eventCount(armRequest)
            if (data.gesture === "tap")
                tap(t)
            else if (data.gesture === "drag")
                dragKnob(t, [t.width])
            else
                dragKnob(t, [t.width * 0.8, 5])
            verify(!t.checked)
            verify(t.enabled)
            compare(t.textOn, "Armed")
            compare(t.textOff, "Disarmed")
            settle(t)
            if (data.stick !== "")
                setStick(data.stick, 0)
            tap(t)
            waitForState(SystemEvent.ARMED_ENABLED)
            compare(mcu.eventCount(armRequest), arms + 1)
        }

        // The facade's state tag set to STOP by the test (the real STOP lasts
        // one second): a tap there sends nothing.
        function test_tapInStopSendsNothing() {
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            var arms = mcu.eventCount(armRequest)
            stateTag.value = SystemEvent.STOP
            compare(t.textOff, "STOP")
            verify(t.enabled)
            tap(t)
            verify(!t.checked)
            compare(t.textOff, "STOP")
            stateTag.value = SystemEvent.SELECTED
            tap(t)
            waitForState(SystemEvent.ARMED_ENABLED)
            compare(mcu.eventCount(armRequest), arms + 1)
        }

        function test_disarmWithAStickOffCentre() {
            armFirst()
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            verify(t.checked)
            setStick("joystick_03", 90)
            var disarms = mcu.eventCount(disarmRequest)
            tap(t)
            compare(t.textOff, "Disarming...")
            waitForState(SystemEvent.SELECTED)
            compare(mcu.eventCount(disarmRequest), disarms + 1)
            tryCompare(t, "enabled", true)
            verify(!t.checked)
        }

        function test_silentDisarmReturnsToTheArmedLook() {
            armFirst()
            verify(mcu.setDisarmReply("silent"))
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            t.requestTimeoutMs = 1500
            var disarms = mcu.eventCount(disarmRequest)
            tap(t)
            compare(t.textOff, "Disarming...")
            verify(!t.enabled)
            waitForCount(disarmRequest, disarms + 1)
            tryCompare(t, "enabled", true, waitMs)
            verify(t.checked)
            compare(t.textOn, "Armed")
            compare(t.textOff, "Disarmed")
            verify(!t.requestTimer.running)
            compare(Number(stateTag.value), SystemEvent.ARMED_ENABLED)
        }

        // Made while armed: "Armed" and "Disarm before closing" at once; the
        // close item does nothing then, and once disarmed sends UNSELECT and
        // "appClose".
        function test_createdWhileArmedThenClosed() {
            armFirst()
            var panel = createTemporaryObject(panelComponent, root)
            var t = panel.toggle
            verify(t.checked)
            verify(t.enabled)
            compare(t.textOn, "Armed")
            compare(panel.closeItem.text, "Disarm before closing")
            verify(panel.closeItem.disabled)
            compare(panel.label.type, "Armed")
            var unselects = mcu.eventCount(unselect)
            var launcherBefore = mcu.launcherText()
            mouseClick(panel.closeItem)

            orvaneLink.disarm()
            waitForState(SystemEvent.SELECTED)
            compare(panel.closeItem.text, "Close app")
            verify(!panel.closeItem.disabled)
            mouseClick(panel.closeItem)
            waitForCount(unselect, unselects + 1)
            tryVerify(function () { return mcu.launcherText().length > launcherBefore.length },
                      waitMs, "launcher message")
            var sent = mcu.launcherText().substring(launcherBefore.length)
            tryVerify(function () {
                sent = mcu.launcherText().substring(launcherBefore.length)
                return sent.indexOf("appClose") >= 0
            }, waitMs, "appClose")
            compare(sent.split("appClose").length - 1, 1)
        }
    }
}
