import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The arm toggle, the state label and the close item against a plain tag
// store: their looks for every value of the state tag, taken at creation and
// on a change, the label's blinking, and colours that follow a theme change.
Rectangle {
    id: root
    width: 900
    height: 300
    color: Style.color.backgroundSecondary

    property var stateTag: null

    KR20 { id: libraryTheme }

    Component {
        id: otherAlarmTheme
        KR20 {
            name: "other alarm"
            color: ColorStyle { alarm: "#0000ff" }
        }
    }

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
        name: "Arming"
        when: windowShown

        function initTestCase() {
            stateTag = testTags.add("systemEventServiceState", { value: SystemEvent.SELECTED })
            verify(stateTag)
            testTags.add("joystick_01", { value: 0 })
            testTags.add("joystick_02", { value: 0 })
            testTags.add("joystick_03", { value: 0 })
            testTags.add("joystick_04", { value: 0 })
        }

        function cleanup() {
            if (Style.theme.name !== "KR20")
                Style.setTheme(libraryTheme)
        }

        function same(a, b) {
            return String(a) === String(b)
        }

        // null: the row leaves it as it was.
        function toggleRows() {
            var c = Style.color
            return [
                { tag: "NO_RI_Link", state: SystemEvent.NO_RI_Link, enabled: false, checked: false,
                  textOn: null, textOff: "No system", textColorOn: null, on: null, off: null },
                { tag: "WAITING", state: SystemEvent.WAITING, enabled: false, checked: false,
                  textOn: null, textOff: "No system", textColorOn: null, on: null, off: null },
                { tag: "SELECTED", state: SystemEvent.SELECTED, enabled: true, checked: false,
                  textOn: "Armed", textOff: "Disarmed", textColorOn: "fontPrimary",
                  on: "background", off: "background" },
                { tag: "ARMING", state: SystemEvent.ARMING, enabled: false, checked: null,
                  textOn: "Arming...", textOff: null, textColorOn: "background",
                  on: "fontPrimary", off: null },
                { tag: "ARMED_ENABLED", state: SystemEvent.ARMED_ENABLED, enabled: true,
                  checked: true, textOn: "Armed", textOff: "Disarmed", textColorOn: "fontPrimary",
                  on: "alarm", off: "alarm" },
                { tag: "STOP", state: SystemEvent.STOP, enabled: true, checked: false,
                  textOn: "STOP", textOff: "STOP", textColorOn: "fontPrimary",
                  on: "alarm", off: "alarm" },
                { tag: "EXIT_APPLICATION", state: SystemEvent.EXIT_APPLICATION, enabled: false,
                  checked: false, textOn: null, textOff: "Not available",
                  textColorOn: "background", on: "fontPrimary", off: "background" },
                { tag: "POWERING_DOWN", state: SystemEvent.POWERING_DOWN, enabled: false,
                  checked: false, textOn: null, textOff: "Not available",
                  textColorOn: "background", on: "fontPrimary", off: "background" },
                { tag: "other (42)", state: 42, enabled: false, checked: false, textOn: null,
                  textOff: "Not available", textColorOn: "background", on: "fontPrimary",
                  off: "background" }
            ]
        }

        function checkToggle(t, row, how) {
            var c = Style.color
            compare(t.enabled, row.enabled, how + ": enabled")
            if (row.checked !== null)
                compare(t.checked, row.checked, how + ": checked")
            if (row.textOn !== null)
                compare(t.textOn, row.textOn, how + ": textOn")
            if (row.textOff !== null)
                compare(t.textOff, row.textOff, how + ": textOff")
            if (row.textColorOn !== null)
                verify(same(t.textColorOn, c[row.textColorOn]), how + ": textColorOn " + t.textColorOn)
            if (row.on !== null)
                verify(same(t.backgoundColorOn, c[row.on]), how + ": on " + t.backgoundColorOn)
            if (row.off !== null)
                verify(same(t.backgoundColorOff, c[row.off]), how + ": off " + t.backgoundColorOff)
        }

        function test_toggle_data() {
            return toggleRows()
        }

        function test_toggle(row) {
            stateTag.value = row.state
            var panel = createTemporaryObject(panelComponent, root)
            checkToggle(panel.toggle, row, "at creation")
            // The same state again after another one: the change path.
            stateTag.value = row.state === SystemEvent.SELECTED ? SystemEvent.WAITING
                                                                : SystemEvent.SELECTED
            stateTag.value = row.state
            checkToggle(panel.toggle, row, "on change")
            compare(panel.closeItem.text, row.state === SystemEvent.ARMED_ENABLED
                    ? "Disarm before closing" : "Close app")
            compare(panel.closeItem.disabled, row.state === SystemEvent.ARMED_ENABLED)
            compare(panel.closeItem.opacity, row.state === SystemEvent.ARMED_ENABLED ? 0.5 : 1.0)
            compare(panel.toggle.width, Screen.width >= 1900 ? 280 : 150)
            compare(panel.toggle.height, Screen.width >= 1900 ? 80 : 45)
            var t = panel.toggle
            tryCompare(t.knob, "x", t.checked ? t.knobTravel : 0)
            waitForRendering(panel)
            screenshots.save(panel, "arming-" + row.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        function test_label_data() {
            return [
                { tag: "NO_RI_Link", state: SystemEvent.NO_RI_Link, background: "background",
                  blinking: false, type: "No internal link" },
                { tag: "WAITING", state: SystemEvent.WAITING, background: "background",
                  blinking: false, type: "No system selected" },
                { tag: "SELECTED", state: SystemEvent.SELECTED, background: "background",
                  blinking: false, type: "Disarmed" },
                { tag: "ARMING", state: SystemEvent.ARMING, background: "fontPrimary",
                  blinking: false, type: "Arming..." },
                { tag: "ARMED_ENABLED", state: SystemEvent.ARMED_ENABLED, background: "alarm",
                  blinking: false, type: "Armed" },
                { tag: "EXIT_APPLICATION", state: SystemEvent.EXIT_APPLICATION,
                  background: "background", blinking: false, type: "Exiting application" },
                { tag: "STOP", state: SystemEvent.STOP, background: "background", blinking: true,
                  blinkColor: "alarm", type: "Emergency stop triggered" },
                { tag: "POWERING_DOWN", state: SystemEvent.POWERING_DOWN,
                  background: "background", blinking: false, type: "Powering down" },
                { tag: "other (42)", state: 42, background: "background", blinking: true,
                  blinkColor: "backgroundSecondary", type: "Unknown state" }
            ]
        }

        function test_label(row) {
            var other = row.state === SystemEvent.SELECTED ? SystemEvent.WAITING
                                                           : SystemEvent.SELECTED
            stateTag.value = other
            var panel = createTemporaryObject(panelComponent, root)
            var label = panel.label
            testLog.expectDebug("ZK ARM STATE: " + row.state)
            stateTag.value = row.state
            compare(label.type, row.type)
            verify(same(label.normalColor, Style.color[row.background]))
            verify(same(label.backgroundColor, Style.color[row.background]))
            compare(label.isBlinking, row.blinking)
            compare(label.blinkTimer.running, row.blinking)
            if (row.blinking)
                verify(same(label.blinkColor, Style.color[row.blinkColor]))
            compare(label.shownText, String(row.state))
            compare(label.leftAngle, -30)
            compare(label.rightAngle, 30)
            // The picture shows the toggle beside the label at rest, not mid-way.
            var t = panel.toggle
            tryCompare(t.knob, "x", t.checked ? t.knobTravel : 0)
            waitForRendering(panel)
            screenshots.save(panel, "armstate-" + row.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        function test_labelTakesTheStateAtCreation() {
            stateTag.value = SystemEvent.ARMED_ENABLED
            testLog.expectDebug("ZK ARM STATE: " + SystemEvent.ARMED_ENABLED)
            var panel = createTemporaryObject(panelComponent, root)
            compare(panel.label.type, "Armed")
            verify(same(panel.label.backgroundColor, Style.color.alarm))
        }

        function test_stopBlinksThenStopsOnSelected() {
            stateTag.value = SystemEvent.SELECTED
            var panel = createTemporaryObject(panelComponent, root)
            var label = panel.label
            stateTag.value = SystemEvent.STOP
            compare(label.blinkTimer.interval, 500)
            verify(label.blinkTimer.running)
            // Two ticks: to the alarm colour and back.
            tryCompare(label, "blinkOn", true, 3000)
            verify(same(label.backgroundColor, Style.color.alarm))
            screenshots.save(panel, "armstate-STOP-blink")
            tryCompare(label, "blinkOn", false, 3000)
            verify(same(label.backgroundColor, Style.color.background))
            // Leaving while the alarm colour shows: the new row's colour.
            tryCompare(label, "blinkOn", true, 3000)
            stateTag.value = SystemEvent.SELECTED
            verify(!label.blinkTimer.running)
            verify(!label.isBlinking)
            verify(same(label.backgroundColor, Style.color.background))
        }

        function test_coloursFollowATheme() {
            stateTag.value = SystemEvent.ARMED_ENABLED
            var panel = createTemporaryObject(panelComponent, root)
            var theme = createTemporaryObject(otherAlarmTheme, root)
            Style.setTheme(theme)
            verify(Qt.colorEqual(panel.toggle.backgoundColorOn, "#0000ff"))
            verify(Qt.colorEqual(panel.label.backgroundColor, "#0000ff"))
        }
    }
}
