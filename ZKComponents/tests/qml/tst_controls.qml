import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The controls' behaviour driven by touch and drags: the latching button,
// the toggle's taps and drags, the tab bar, the menu item, the spin box, the
// side menu and its tab, and the two popups.
Rectangle {
    id: root
    width: 1000
    height: 700
    color: Style.color.background

    Component { id: buttonComponent; ZKButton { x: 20; y: 20 } }
    Component { id: toggleComponent; ZKToggleButton { x: 20; y: 20 } }
    Component { id: spinComponent; ZKSpinBox { x: 20; y: 20 } }
    Component {
        id: tabBarComponent
        ZKTabBar {
            x: 20; y: 20
            property alias first: first
            property alias second: second
            ZKTabButton { id: first; text: "Gauges" }
            ZKTabButton { id: second; text: "Trends" }
        }
    }
    Component {
        id: menuItemComponent
        Item {
            x: 20; y: 20; width: 200; height: 200
            property alias item: item
            ZKMenuItem { id: item; text: "Close app" }
        }
    }
    Component {
        id: slideMenuComponent
        Item {
            anchors.fill: parent
            property alias slideMenu: slideMenu
            ZKSlideMenu {
                id: slideMenu
                menu: ZKSlideMenuModel {
                    sliding: false
                    ZKMenuItem { text: "Settings" }
                }
            }
        }
    }
    Component {
        id: passwordComponent
        Item {
            anchors.fill: parent
            property alias popup: popup
            property bool wrongPasswordShown: true
            ZKPasswordPopup {
                id: popup
                x: 20; y: 20
                width: 300; height: 200
                onCloseRequested: parent.wrongPasswordShown = false
            }
        }
    }
    Component { id: triggerComponent; ZKTagPopupTrigger { x: 20; y: 20 } }
    Component { id: popupComponent; ZKPopup { description: "The link to the base unit is down." } }

    SignalSpy { id: spyA }
    SignalSpy { id: spyB }

    TestCase {
        name: "Controls"
        when: windowShown

        function spy(s, target, signalName) {
            s.clear()
            s.target = target
            s.signalName = signalName
            return s
        }

        function test_buttonNotLatching() {
            var b = createTemporaryObject(buttonComponent, root)
            var pressed = spy(spyA, b, "pressed")
            var released = spy(spyB, b, "released")
            mousePress(b, 10, 10)
            verify(b.checked)
            compare(pressed.count, 1)
            mouseRelease(b, 10, 10)
            verify(!b.checked)
            compare(released.count, 1)
        }

        function test_buttonLatching() {
            var b = createTemporaryObject(buttonComponent, root, { latching: true, label: "Horn" })
            var pressed = spy(spyA, b, "pressed")
            var released = spy(spyB, b, "released")
            mousePress(b, 10, 10)
            mouseRelease(b, 10, 10)
            verify(b.checked, "checked after the first press and release")
            screenshots.save(b, "button-latched")
            mousePress(b, 10, 10)
            verify(b.checked)
            mouseRelease(b, 10, 10)
            verify(!b.checked)
            compare(pressed.count, 1)
            compare(released.count, 1)
        }

        // Drags the toggle's knob from its centre to x along `path` (each a
        // point in the toggle) and releases at the last.
        function dragKnob(t, path) {
            var y = t.height / 2
            var x = t.knob.x + t.knob.width / 2
            mousePress(t, x, y)
            for (var i = 0; i < path.length; ++i) {
                var target = path[i]
                var steps = 8
                for (var s = 1; s <= steps; ++s)
                    mouseMove(t, x + (target - x) * s / steps, y)
                x = target
            }
            mouseRelease(t, x, y)
        }

        function test_toggle_data() {
            return [
                { tag: "tap", checked: false, blocked: false, blockInHandler: false, gesture: "tap",
                  started: 1, result: true },
                { tag: "tap when on", checked: true, blocked: false, blockInHandler: false,
                  gesture: "tap", started: 1, result: false },
                { tag: "blocked tap", checked: false, blocked: true, blockInHandler: false,
                  gesture: "tap", started: 1, result: false },
                { tag: "drag past half", checked: false, blocked: false, blockInHandler: false,
                  gesture: "past half", started: 1, result: true },
                { tag: "drag back past half", checked: true, blocked: false, blockInHandler: false,
                  gesture: "back past half", started: 1, result: false },
                { tag: "drag given up", checked: false, blocked: false, blockInHandler: false,
                  gesture: "given up", started: 0, result: false },
                { tag: "drag given up when on", checked: true, blocked: false,
                  blockInHandler: false, gesture: "given up when on", started: 0, result: true },
                { tag: "blocked drag", checked: false, blocked: false, blockInHandler: true,
                  gesture: "past half", started: 1, result: false },
                { tag: "blocked tap from handler", checked: false, blocked: false,
                  blockInHandler: true, gesture: "tap", started: 1, result: false }
            ]
        }

        function test_toggle(data) {
            var t = createTemporaryObject(toggleComponent, root,
                                          { checked: data.checked, blocked: data.blocked })
            var started = spy(spyA, t, "toggleStarted")
            var stateBefore = []
            var handler = function (isChecked) {
                stateBefore.push(isChecked)
                if (data.blockInHandler)
                    t.blocked = true
            }
            t.toggleStarted.connect(handler)
            var travel = t.width - t.knob.width
            var h = t.knob.width / 2
            if (data.gesture === "tap")
                mouseClick(t, t.width / 2, t.height / 2)
            // The knob trails the finger by the drag threshold: the finger
            // goes to the end (or back to where it began).
            else if (data.gesture === "past half")
                dragKnob(t, [travel + h])
            else if (data.gesture === "back past half")
                dragKnob(t, [h])
            else if (data.gesture === "given up")
                dragKnob(t, [travel + h, h])
            else if (data.gesture === "given up when on")
                dragKnob(t, [h, travel + h])
            compare(started.count, data.started)
            for (var i = 0; i < stateBefore.length; ++i)
                compare(stateBefore[i], data.checked, "state before the change")
            compare(t.checked, data.result)
            // The knob ends at the side of the final state.
            tryCompare(t.knob, "x", data.result ? travel : 0)
            if (data.tag === "tap" || data.tag === "blocked tap")
                screenshots.save(t, "toggle-" + (data.result ? "on" : "off"))
        }

        // `checked` set back before the knob has left its end: the knob
        // stays at the end of the final state.
        function test_toggleFlippedBackKeepsItsKnob_data() {
            return [
                { tag: "on, off, on", from: true },
                { tag: "off, on, off", from: false }
            ]
        }

        function test_toggleFlippedBackKeepsItsKnob(data) {
            var t = createTemporaryObject(toggleComponent, root, { checked: data.from })
            var end = data.from ? t.knobTravel : 0
            compare(t.knob.x, end)
            t.checked = !data.from
            t.checked = data.from
            tryCompare(t, "knobMoving", false)
            compare(t.knob.x, end)
        }

        function test_toggleDisabledIsHalfTransparent() {
            var t = createTemporaryObject(toggleComponent, root, { enabled: false })
            compare(t.opacity, 0.5)
        }

        function test_tabBarSwitches() {
            var bar = createTemporaryObject(tabBarComponent, root)
            bar.currentActiveButton = bar.first
            verify(bar.first.active)
            verify(!bar.second.active)
            mouseClick(bar.second)
            verify(!bar.first.active)
            verify(bar.second.active)
            compare(bar.currentActiveButton, bar.second)
            mouseClick(bar.first)
            verify(bar.first.active)
            verify(!bar.second.active)
            waitForRendering(bar)
            screenshots.save(bar, "tabbar")
        }

        function test_menuItemDisabledThenEnabledIsOpaque() {
            var holder = createTemporaryObject(menuItemComponent, root)
            var item = holder.item
            var triggered = spy(spyA, item, "triggered")
            item.disabled = true
            compare(item.opacity, 0.5)
            mouseClick(item)
            compare(triggered.count, 0, "a disabled item takes no input")
            item.disabled = false
            compare(item.opacity, 1)
            mouseClick(item)
            compare(triggered.count, 1)
        }

        function test_menuItemStates() {
            var holder = createTemporaryObject(menuItemComponent, root)
            var item = holder.item
            compare(item.state, "INACTIVE")
            compare(item.color, Style.color.background)
            mousePress(item)
            compare(item.state, "ACTIVE")
            compare(item.color, Style.color.border)
            screenshots.save(holder, "menuitem-active")
            mouseRelease(item)
            compare(item.state, "INACTIVE")
        }

        function test_menuItemSlideOffDoesNotTrigger() {
            var holder = createTemporaryObject(menuItemComponent, root)
            var item = holder.item
            var triggered = spy(spyA, item, "triggered")
            mousePress(item, 20, 20)
            mouseMove(item, 20, item.height + 40)
            mouseRelease(item, 20, item.height + 40)
            compare(triggered.count, 0)
            compare(item.state, "INACTIVE")
            mousePress(item, 20, 20)
            mouseRelease(item, 30, 25)
            compare(triggered.count, 1)
        }

        function test_spinBoxEdits_data() {
            return [
                { tag: "number", typed: "42", value: 42 },
                { tag: "empty keeps", typed: "", value: 7 },
                { tag: "above to is clamped", typed: "250", value: 99 },
                { tag: "below from is clamped", typed: "-5", value: 0 },
                { tag: "letters are not taken", typed: "ab", value: 7 },
                { tag: "leading zeros", typed: "007", value: 7 }
            ]
        }

        function test_spinBoxEdits(data) {
            var s = createTemporaryObject(spinComponent, root, { value: 7 })
            mouseClick(s, s.width / 2, s.height / 2)
            verify(s.contentItem.activeFocus)
            compare(s.contentItem.text, "", "the text clears for editing")
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed[i])
            keyClick(Qt.Key_Return)
            compare(s.value, data.value)
            compare(s.contentItem.text, String(data.value))
        }

        function test_spinBoxArrows() {
            var s = createTemporaryObject(spinComponent, root, { value: 0 })
            compare(s.down.indicator.opacity, 0.5)
            compare(s.up.indicator.opacity, 1)
            mouseClick(s.up.indicator)
            compare(s.value, 1)
            s.value = 99
            compare(s.up.indicator.opacity, 0.5)
            waitForRendering(s)
            screenshots.save(s, "spinbox")
        }

        function test_slideMenuByTabAndOutsidePress() {
            var holder = createTemporaryObject(slideMenuComponent, root)
            var slideMenu = holder.slideMenu
            var menu = slideMenu.menu
            compare(slideMenu.y, 150)
            compare(slideMenu.tab.width, Screen.width * 0.06)
            compare(slideMenu.tab.height, Screen.height * 0.14)
            verify(!menu.visible)
            mouseClick(slideMenu.tab)
            tryCompare(menu, "opened", true)
            tryCompare(slideMenu, "width", menu.width)
            compare(slideMenu.tab.x, menu.width)
            waitForRendering(holder)
            screenshots.save(root, "slidemenu-open")
            // The tab closes an open menu and leaves it closed.
            mouseClick(slideMenu.tab)
            tryCompare(menu, "visible", false)
            wait(0) // let a second opening, if any, begin
            verify(!menu.visible, "the tab opened the menu again")
            compare(slideMenu.width, 0)
            // Open again, close by a press elsewhere.
            mouseClick(slideMenu.tab)
            tryCompare(menu, "opened", true)
            mouseClick(root, root.width - 20, root.height - 20)
            tryCompare(menu, "visible", false)
            screenshots.save(root, "slidemenu-closed")
        }

        function test_slideMenuBackItemCloses() {
            var holder = createTemporaryObject(slideMenuComponent, root)
            var menu = holder.slideMenu.menu
            menu.open()
            tryCompare(menu, "opened", true)
            compare(menu.count, 2)
            var back = menu.itemAt(1)
            compare(back.text, "")
            mouseClick(back)
            tryCompare(menu, "visible", false)
        }

        function test_passwordPopupCloseSignalsItsView() {
            var holder = createTemporaryObject(passwordComponent, root)
            var popup = holder.popup
            waitForRendering(popup)
            screenshots.save(popup, "passwordpopup")
            var requested = spy(spyA, popup, "closeRequested")
            mouseClick(popup.closeButton)
            compare(requested.count, 1)
            verify(!popup.visible)
            verify(!holder.wrongPasswordShown)
        }

        function test_tagPopupTriggerRefusesBadURLs_data() {
            return [
                { tag: "empty", url: "", message: /ZKTagPopupTrigger: '' names no popup/ },
                { tag: "missing", url: "file:///nonexistent/NoPopup.qml",
                  message: /ZKTagPopupTrigger: 'file:\/\/\/nonexistent\/NoPopup.qml' is not a popup/ },
                { tag: "broken", url: "data:text/plain,Rectangle {",
                  message: /ZKTagPopupTrigger: .* is not a popup/ }
            ]
        }

        function test_tagPopupTriggerRefusesBadURLs(data) {
            var t = createTemporaryObject(triggerComponent, root, { popupURL: data.url })
            ignoreWarning(data.message)
            mouseClick(t)
            compare(t.popup, null)
            compare(t.children.length, 2, "nothing made")
            // Once: the second click says nothing more.
            mouseClick(t)
            compare(t.popup, null)
        }

        function test_tagPopupTriggerOpensAndCloses() {
            var t = createTemporaryObject(triggerComponent, root,
                                          { popupURL: "qrc:/ZKComponents/ZKTagPopup.qml" })
            mouseClick(t)
            verify(t.popup)
            var popup = t.popup
            var closed = spy(spyA, popup, "closed")
            waitForRendering(root)
            screenshots.save(root, "tagpopup")
            mouseClick(t)
            tryCompare(closed, "count", 1)
            compare(t.popup, null)
            // The popup's own cross closes it too.
            mouseClick(t)
            verify(t.popup)
            mouseClick(t.popup.closeCross)
            tryCompare(t, "popup", null)
            mouseClick(t)
            verify(t.popup, "a new popup after the old one closed itself")
        }

        function test_popupTakesEveryClick() {
            var b = createTemporaryObject(buttonComponent, root)
            var pressed = spy(spyA, b, "pressed")
            var popup = createTemporaryObject(popupComponent, root)
            waitForRendering(popup)
            screenshots.save(popup, "popup")
            mouseClick(root, b.x + 10, b.y + 10)
            compare(pressed.count, 0)
        }
    }
}
