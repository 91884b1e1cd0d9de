import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The three headers and their status icons on plain tags: battery, link
// signals, touch mode, initials, date and time, and an icon whose tag is
// missing.
Rectangle {
    id: root
    width: Screen.width
    height: 400
    color: Style.color.backgroundSecondary

    readonly property bool tq: Screen.width >= 1900

    Component { id: battery; ZKBatteryIcon { x: 100; y: 20 } }
    Component { id: signal; Item { x: 20; y: 20; width: 200; height: 40; property alias icon: icon; ZKSignalIcon { id: icon } } }
    Component { id: touch; ZKTouchControllerIcon { x: 20; y: 20 } }
    Component { id: user; ZKUserIcon { x: 20; y: 20 } }
    Component { id: dateTime; ZKDateTimeLabel { x: 20; y: 20 } }
    Component { id: dashBoardHeader; ZKDashBoardHeader {} }
    Component { id: header; ZKHeader {} }
    Component {
        id: armingHeader
        ZKArmingHeader {
            ioText1: "Boom"; ioText2: "Slew"; ioText3: "Arm"; ioText4: "Bucket"
            ioLabel1Tag: "joystick_01"; ioLabel2Tag: "joystick_02"
            ioLabel3Tag: "joystick_03"; ioLabel4Tag: "joystick_04"
        }
    }

    TestCase {
        name: "Headers"
        when: windowShown

        property var levelTag: null
        property var chargeTag: null

        function initTestCase() {
            levelTag = testTags.add(root.tq ? "win_ru_battery" : "ru_battery", { value: 55 })
            chargeTag = testTags.add(root.tq ? "win_power_available" : "ru_charge_state", { value: 0 })
            testTags.add("c_link_rssi", { value: 70 })
            testTags.add("c_link_status", { value: 1 })
            testTags.add("cable", { value: 0 })
            testTags.add("g_link_rssi", { value: 45 })
            testTags.add("g_link_status", { value: 1 })
            testTags.add("g_link_cable", { value: 0 })
            testTags.add("touch_mode", { value: 2 })
            testTags.add("touch_state", { value: 0 })
            testTags.add("systemEventServiceState", { value: SystemEvent.SELECTED })
            for (var i = 1; i <= 4; ++i)
                testTags.add("joystick_0" + i, { value: 0 })
        }

        function same(a, b) {
            return String(a) === String(b)
        }

        function test_battery_data() {
            return [
                { tag: "20 %", level: 20, charge: 0, colour: "alarm", text: "20 %", plus: "" },
                { tag: "21 %", level: 21, charge: 0, colour: "fontPrimary", text: "21 %", plus: "" },
                { tag: "20 % charging", level: 20, charge: 1, colour: "fontPrimary", text: "20 %", plus: "+" },
                { tag: "100 %", level: 100, charge: 0, colour: "fontPrimary", text: "100 %", plus: "" }
            ]
        }

        function test_battery(data) {
            levelTag.value = data.level
            chargeTag.value = data.charge
            var icon = createTemporaryObject(battery, root)
            verify(icon)
            compare(icon.levelTagName, root.tq ? "win_ru_battery" : "ru_battery")
            compare(icon.chargeTagName, root.tq ? "win_power_available" : "ru_charge_state")
            compare(icon.width, root.tq ? 120 : 65)
            compare(icon.height, root.tq ? 23 : 14)
            compare(icon.iconWidth, root.tq ? 44 : 24)
            var fill = findChild(icon, "batteryFill")
            verify(fill)
            verify(same(fill.color, Style.color[data.colour]), "fill " + fill.color)
            verify(same(icon.drawColor, Style.color[data.colour]))
            compare(icon.isBatteryCharging, data.charge > 0)
            verify(Math.abs(fill.width - ((icon.iconWidth - 1) * data.level / 100 - 1)) < 0.01)
            var texts = [], plus = false
            for (var i = 0; i < icon.children.length; ++i) {
                if (icon.children[i].text !== undefined)
                    texts.push(icon.children[i].text)
            }
            verify(texts.indexOf(data.text) >= 0, "texts " + texts)
            verify(texts.indexOf(data.plus) >= 0, "texts " + texts)
            // The change path: from another level back to this one.
            levelTag.value = 50
            verify(same(fill.color, Style.color.fontPrimary))
            levelTag.value = data.level
            verify(same(fill.color, Style.color[data.colour]), "after change " + fill.color)
            waitForRendering(icon)
            screenshots.save(icon, "battery-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        function litBars(icon) {
            var n = 0
            for (var i = 1; i <= 4; ++i) {
                var bar = findChild(icon, "bar" + i)
                verify(bar, "bar " + i)
                if (same(bar.color, icon.signalColor))
                    ++n
                else
                    verify(same(bar.color, icon.noSignalColor))
            }
            return n
        }

        function test_signal_data() {
            return [
                { tag: "59", strength: 59, status: 1, cable: 0, bars: 2, visible: true, error: false },
                { tag: "80", strength: 80, status: 1, cable: 0, bars: 4, visible: true, error: false },
                { tag: "19", strength: 19, status: 1, cable: 0, bars: 0, visible: true, error: false },
                { tag: "status 6", strength: 80, status: 6, cable: 0, bars: 4, visible: false, error: true },
                { tag: "status 0", strength: 80, status: 0, cable: 0, bars: 4, visible: false, error: true },
                { tag: "status 2", strength: 80, status: 2, cable: 0, bars: 4, visible: true, error: true },
                { tag: "cable", strength: 0, status: 1, cable: 1, bars: 0, visible: true, error: false }
            ]
        }

        function test_signal(data) {
            testTags.add("c_link_rssi", { value: data.strength })
            testTags.add("c_link_status", { value: data.status })
            testTags.add("cable", { value: data.cable })
            var holder = createTemporaryObject(signal, root)
            var icon = holder.icon
            icon.signalName = "C-Link"
            icon.signalTag = "c_link_rssi"
            icon.statusTag = "c_link_status"
            icon.isCableTag = "cable"
            compare(icon.visible, data.visible)
            compare(litBars(icon), data.bars)
            compare(icon.showsError, data.error)
            // A hidden icon hides its pictures too.
            compare(findChild(icon, "signalError").visible, data.visible && data.error)
            compare(findChild(icon, "ethernet").visible, data.visible && data.cable === 1)
            compare(icon.width, icon.barWidth * 4 + (icon.barMargins - icon.barWidth) * 4 + 20
                    + findChild(icon, "signalName").implicitWidth)
            waitForRendering(holder)
            screenshots.save(holder, "signal-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
            testTags.add("c_link_status", { value: 1 })
            testTags.add("cable", { value: 0 })
        }

        function test_touch_data() {
            return [
                { tag: "mode 0", mode: 0, state: 0, shown: true, picture: "touch-disabled" },
                { tag: "mode 0 wet", mode: 0, state: 2, shown: true, picture: "touch-disabled" },
                { tag: "mode 1", mode: 1, state: 0, shown: false, picture: "touch" },
                { tag: "mode 1 wet", mode: 1, state: 2, shown: true, picture: "water-drops" },
                { tag: "mode 2", mode: 2, state: 0, shown: true, picture: "glove" },
                { tag: "mode 3", mode: 3, state: 0, shown: true, picture: "water-drops-disabled" },
                { tag: "mode 4", mode: 4, state: 0, shown: true, picture: "touch" }
            ]
        }

        function test_touch(data) {
            var modeTag = testTags.add("touch_mode", { value: data.mode })
            var stateTag = testTags.add("touch_state", { value: data.state })
            var icon = createTemporaryObject(touch, root)
            compare(icon.shown, data.shown, "at creation")
            compare(icon.picture, data.picture, "at creation")
            // Through another look and back: both log lines, the change path.
            var otherMode = data.mode === 0 ? 2 : 0
            testLog.expectDebug("ZKTouchControllerIcon.qml: touchModeTag changed: " + otherMode)
            testLog.expectDebug("ZKTouchControllerIcon.qml: touchModeTag changed: " + data.mode)
            testLog.expectDebug("ZKTouchControllerIcon.qml: touchStateTag changed: 5")
            testLog.expectDebug("ZKTouchControllerIcon.qml: touchStateTag changed: " + data.state)
            modeTag.value = otherMode
            compare(icon.picture, data.mode === 0 && data.state === 0 ? "glove"
                    : data.mode === 0 ? "water-drops" : "touch-disabled")
            modeTag.value = data.mode
            stateTag.value = 5
            stateTag.value = data.state
            compare(icon.shown, data.shown, "on change")
            compare(icon.picture, data.picture, "on change")
            compare(icon.width, root.tq ? 120 : 65)
            compare(icon.height, root.tq ? 23 : 14)
            waitForRendering(icon)
            screenshots.save(icon, "touch-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        function test_initials_data() {
            return [
                { tag: "two names", name: "Ann Operator", initials: "AO" },
                { tag: "one name", name: "Zelkora", initials: "ZZ" },
                { tag: "three names", name: "Ann Marie Operator", initials: "AO" },
                { tag: "trailing blank", name: "Ann ", initials: "AA" },
                { tag: "empty", name: "", initials: "" }
            ]
        }

        function test_initials(data) {
            var icon = createTemporaryObject(user, root, { username: data.name })
            compare(icon.initials, data.initials)
            compare(icon.width, root.tq ? 75 : 40)
            compare(icon.height, root.tq ? 66 : 40)
            waitForRendering(icon)
            screenshots.save(icon, "user-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        function test_dateTime() {
            var label = createTemporaryObject(dateTime, root)
            compare(label.timer.interval, 1000)
            verify(label.timer.running)
            var now = new Date()
            compare(label.dateText, now.toLocaleDateString(Qt.locale(), "dd.MMMM yyyy"))
            verify(/^\d\d:\d\d$/.test(label.timeText), label.timeText)
            compare(label.width, root.tq ? 375 : 200)
            label.timeFormat = "hh:mm:ss"
            tryVerify(function () { return /^\d\d:\d\d:\d\d$/.test(label.timeText) }, 3000)
        }

        // A missing tag: the neutral look and one warning, no TypeError.
        function test_missingSignalTag() {
            ignoreWarning("ZKSignalIcon: no tag no_status, no_rssi, no_cable")
            // Names given at creation, as a header does.
            var h = createTemporaryQmlObject('import QtQuick 2.9; import "qrc:/ZKComponents"; Item { '
                                             + 'width: 200; height: 40; property alias icon: icon; '
                                             + 'ZKSignalIcon { id: icon; statusTag: "no_status"; '
                                             + 'signalTag: "no_rssi"; isCableTag: "no_cable" } }', root)
            var icon = h.icon
            verify(icon.visible)
            compare(icon.statusValue, 3)
            compare(icon.signalStrength, 0)
            compare(icon.isOnCable, 0)
            compare(litBars(icon), 0)
            verify(findChild(icon, "signalError").visible)
            verify(!findChild(icon, "ethernet").visible)
        }

        function test_missingBatteryTag() {
            ignoreWarning("ZKBatteryIcon: no tag no_level, no_charge")
            var icon = createTemporaryObject(battery, root, { levelTagName: "no_level",
                                                              chargeTagName: "no_charge" })
            verify(icon)
            verify(!icon.hasLevel)
            verify(!icon.isBatteryLevelLow)
            verify(!icon.isBatteryCharging)
            verify(same(icon.drawColor, Style.color.fontPrimary))
            verify(!findChild(icon, "batteryFill").visible)
            waitForRendering(icon)
            screenshots.save(icon, "battery-missing")
        }

        function test_missingTouchTag() {
            ignoreWarning("ZKTouchControllerIcon: no tag no_mode, no_state")
            var icon = createTemporaryObject(touch, root, { touchModeTagName: "no_mode",
                                                            touchStateTagName: "no_state" })
            compare(icon.touchMode, 0)
            compare(icon.picture, "touch-disabled")
            verify(icon.shown)
        }

        function test_headers_data() {
            return [
                { tag: "dashboard", component: dashBoardHeader, height: 0.05 },
                { tag: "header", component: header, height: 0.052 },
                { tag: "arming", component: armingHeader, height: 0.05 }
            ]
        }

        function test_headers(data) {
            levelTag.value = 55
            chargeTag.value = 1
            testTags.add("touch_mode", { value: 2 })
            testTags.add("touch_state", { value: 0 })
            testTags.add("c_link_rssi", { value: 70 })
            testTags.add("g_link_rssi", { value: 45 })
            var h = createTemporaryObject(data.component, root, { y: 20 })
            verify(h)
            compare(h.width, Screen.width)
            compare(h.height, Screen.height * data.height)
            // From the right edge leftwards, each icon at its distance.
            function rightOf(item) { return item.x + item.width }
            var dash = data.tag === "dashboard"
            var header = data.tag === "header"
            if (dash) {
                compare(rightOf(h.battery), h.width)
            } else {
                compare(rightOf(h.trigger), h.width - 10)
                compare(h.trigger.width, data.tag === "arming" && root.tq ? 85 : 65)
                compare(h.trigger.height, h.height)
            }
            var gGap = dash || header ? 40 : (root.tq ? 85 : 40)
            var cGap = dash ? 20 : header ? 15 : (root.tq ? 20 : 5)
            var tGap = dash ? 15 : header ? 20 : (root.tq ? 15 : 5)
            compare(h.battery.x - rightOf(h.gLink), gGap)
            compare(h.gLink.x - rightOf(h.cLink), cGap)
            compare(h.cLink.x - rightOf(h.touch), tGap)
            compare(h.gLink.signalName, "G-Link")
            compare(h.cLink.signalName, "C-Link")
            compare(h.gLink.signalStrength, 45)
            compare(h.cLink.signalStrength, 70)
            if (header) {
                compare(rightOf(h.dateTime), h.width / 2)
                compare(h.armState.width, 300)
                compare(h.armState.x + 150, h.width / 2)
            }
            if (data.tag === "arming") {
                compare(h.armToggle.x + h.armToggle.width / 2, h.width / 2)
                compare(h.armToggle.checked, false)
            }
            waitForRendering(h)
            screenshots.save(root, "header-" + data.tag)
        }
    }
}
