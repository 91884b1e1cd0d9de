import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// Every component's size at this screen width: the small size below 1900
// pixels, the large one from 1900 on, and the sizing rules.
Rectangle {
    id: root
    width: 1000
    height: 800
    color: Style.color.background

    readonly property bool tq: Screen.width >= 1900

    Component { id: button; ZKButton {} }
    Component { id: toggle; ZKToggleButton {} }
    Component { id: combo; ZKComboBox {} }
    Component { id: spin; ZKSpinBox {} }
    Component { id: textField; ZKTextField {} }
    Component { id: tabButton; ZKTabButton {} }
    Component { id: labelHeader; ZKLabelHeader {} }
    Component { id: passwordPopup; ZKPasswordPopup {} }
    Component { id: menuItem; Item { width: 200; property alias item: it; ZKMenuItem { id: it } } }
    Component { id: popup; Item { anchors.fill: parent; property alias popup: p; ZKPopup { id: p } } }
    Component { id: tagCheck; ZKTagCheck {} }
    Component { id: gauge; ZKGauge {} }
    Component { id: progressBar; ZKProgressBar {} }
    Component { id: tagPopup; ZKTagPopup {} }
    Component { id: trigger; ZKTagPopupTrigger {} }
    Component { id: valueOutput; ZKTagValueOutput {} }
    Component { id: applicationCard; ZKApplicationCard {} }
    Component { id: engineeringField; ZKEngineeringField {} }
    Component { id: engineeringSection; ZKEngineeringFieldSection {} }
    Component { id: slideMenuModel; ZKSlideMenuModel {} }
    Component { id: ioLabel; ZKIOLabel {} }

    TestCase {
        name: "Sizes"
        when: windowShown

        function test_size_data() {
            return [
                { tag: "ZKToggleButton", component: toggle, small: [96, 48], large: [180, 80] },
                { tag: "ZKComboBox", component: combo, small: [150, 48], large: [280, 80] },
                { tag: "ZKSpinBox", component: spin, small: [170, 50], large: [315, 80] },
                { tag: "ZKTextField", component: textField, small: [144, 48], large: [270, 80] },
                { tag: "ZKPasswordPopup", component: passwordPopup, small: [48, 144], large: [90, 240] },
                { tag: "ZKTagCheck", component: tagCheck, small: [125, 20], large: [235, 35] },
                { tag: "ZKGauge", component: gauge, small: [250, 250], large: [350, 350] },
                { tag: "ZKProgressBar", component: progressBar, small: [250, 50], large: [470, 83] },
                { tag: "ZKTagPopup", component: tagPopup, small: [48, 144], large: [90, 240] },
                { tag: "ZKTagPopupTrigger", component: trigger, small: [25, 25], large: [40, 40] },
                { tag: "ZKTagValueOutput", component: valueOutput, small: [300, 300], large: [550, 550] },
                { tag: "ZKApplicationCard", component: applicationCard, small: [200, 80], large: [200, 80] }
            ]
        }

        function test_size(data) {
            var item = createTemporaryObject(data.component, root)
            verify(item)
            var expected = root.tq ? data.large : data.small
            compare(item.width, expected[0], "width")
            compare(item.height, expected[1], "height")
        }

        function test_implicitSize_data() {
            return [
                { tag: "ZKButton", component: button, small: [96, 48], large: [178, 80] },
                { tag: "ZKTabButton", component: tabButton, small: [50, 30], large: [93, 50] },
                { tag: "ZKPasswordPopup", component: passwordPopup, small: [48, 144], large: [90, 240] }
            ]
        }

        function test_implicitSize(data) {
            var item = createTemporaryObject(data.component, root)
            var expected = root.tq ? data.large : data.small
            compare(item.implicitWidth, expected[0])
            compare(item.implicitHeight, expected[1])
        }

        function test_buttonWidthIsLabelPlus40_data() {
            return [ { tag: "default", label: "ZKButton" }, { tag: "short", label: "Go" },
                     { tag: "long", label: "Acknowledge every alarm" } ]
        }

        function test_buttonWidthIsLabelPlus40(data) {
            var item = createTemporaryObject(button, root, { label: data.label })
            var labelText = findText(item, data.label)
            verify(labelText)
            compare(item.width, labelText.implicitWidth + 40)
            compare(item.height, root.tq ? 80 : 48)
        }

        function test_tabButtonGrowsWithItsLabel() {
            var item = createTemporaryObject(tabButton, root, { text: "A much longer tab label" })
            var labelText = findText(item, "A much longer tab label")
            compare(item.width, labelText.implicitWidth + 10)
        }

        function test_labelHeaderHeight_data() {
            return [ { tag: "default", textSize: -1, lineHeight: 1 },
                     { tag: "text 40", textSize: 40, lineHeight: 1 },
                     { tag: "line 4", textSize: -1, lineHeight: 4 } ]
        }

        function test_labelHeaderHeight(data) {
            var item = createTemporaryObject(labelHeader, root)
            compare(item.width, Screen.width * 0.25)
            compare(item.textSize, root.tq ? Style.text.size2x : Style.text.size1p5x)
            if (data.textSize > 0)
                item.textSize = data.textSize
            item.lineHeight = data.lineHeight
            compare(item.height, item.textSize + 10 + data.lineHeight)
        }

        function test_menuItemHeightAndGrowth() {
            var holder = createTemporaryObject(menuItem, root)
            var item = holder.item
            compare(item.width, 200)
            compare(item.height, root.tq ? 100 : 60)
            item.text = "One two three four five six seven eight nine ten eleven twelve thirteen"
            // Five lines of the item's own size stay below its height: a
            // larger label shows the growth.
            item.label.font.pixelSize = 40
            verify(item.label.height > (root.tq ? 100 : 60), "label " + item.label.height)
            compare(item.height, item.label.height + 10)
        }

        function test_popupPanel() {
            var holder = createTemporaryObject(popup, root)
            var p = holder.popup
            compare(p.width, root.width)
            compare(p.height, root.height)
            compare(p.z, 9999)
            compare(p.panel.width, root.width / 2)
            compare(p.panel.height, root.tq ? 400 : 250)
        }

        function test_slideMenuModelIsATenthOfTheScreen() {
            var menu = createTemporaryObject(slideMenuModel, root)
            compare(menu.width, Screen.width * 0.1)
            compare(menu.padding, 5)
        }

        function test_engineeringField() {
            var field = createTemporaryObject(engineeringField, root)
            compare(field.width, Screen.width)
            compare(field.height, Screen.height * 0.08)
            compare(field.section3.width, Screen.width / 7)
            compare(field.section3.height, Screen.height * 0.08 * 0.8)
            var section = createTemporaryObject(engineeringSection, root)
            compare(section.width, Screen.width / 6)
            compare(section.height, Screen.height * 0.07)
        }

        function test_ioLabelWidthFromItsParts() {
            var label = createTemporaryObject(ioLabel, root, { type: "DI", leftAngle: 30,
                                                               rightAngle: -30 })
            var typeText = findText(label, "DI")
            var inset = label.height * Math.tan(Math.PI / 6)
            fuzzyCompare(label.width, typeText.implicitWidth + inset + 10 + 100 + inset + 10, 0.01)
        }

        function findText(item, text) {
            if (item.text === text && item.implicitWidth !== undefined && item.font !== undefined)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }
    }
}
