import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// A picture of every control not pictured by the behaviour tests, at this
// screen width, and the remaining small behaviours: the combo box's list, the
// menu container, the right-hand side menu.
Rectangle {
    id: root
    width: 1200
    height: 800
    color: Style.color.background

    Component { id: buttonComponent; ZKButton { x: 20; y: 20 } }
    Component { id: comboComponent; ZKComboBox { x: 20; y: 20 } }
    Component { id: textFieldComponent; ZKTextField { x: 20; y: 20 } }
    Component { id: textAreaComponent; ZKTextArea { x: 20; y: 20; width: 300 } }
    Component { id: headerComponent; ZKLabelHeader { x: 20; y: 20 } }
    Component { id: cardComponent; ZKApplicationCard { x: 20; y: 20 } }
    Component { id: triggerComponent; ZKTagPopupTrigger { x: 20; y: 20 } }
    Component {
        id: fieldbusComponent
        ZKFieldbusLabel { x: 20; y: 20; tag: "hydraulic_pressure"; value: "PROFINET"; leftAngle: 20; rightAngle: -20 }
    }
    Component {
        id: rightMenuComponent
        Item {
            anchors.fill: parent
            property alias slideMenu: slideMenu
            ZKSlideMenu {
                id: slideMenu
                edge: ZKStyleEnums.ZKAlignRight
                menu: ZKSlideMenuModel {
                    sliding: false
                    ZKMenuItem { text: "Users" }
                    ZKMenuItem { text: "Network"; disabled: true }
                }
            }
        }
    }
    Component {
        id: containerComponent
        Item {
            anchors.fill: parent
            property alias container: container
            property alias other: other
            ZKMenuContainer {
                id: container
                initialMenu: ZKSlideMenuModel { id: first; sliding: false }
            }
            ZKSlideMenuModel { id: other; sliding: false }
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        // One row each: the temporary objects of a row go before the next.
        function test_picture_data() {
            return [
                { tag: "button", component: buttonComponent, properties: {} },
                { tag: "button-long", component: buttonComponent,
                  properties: { label: "Acknowledge every alarm of the machine" } },
                { tag: "textfield", component: textFieldComponent, properties: {} },
                { tag: "textarea", component: textAreaComponent, properties: {} },
                { tag: "labelheader", component: headerComponent, properties: {} },
                { tag: "applicationcard", component: cardComponent, properties: {} },
                { tag: "tagpopuptrigger", component: triggerComponent, properties: {} },
                { tag: "fieldbuslabel", component: fieldbusComponent, properties: {} }
            ]
        }

        function test_picture(data) {
            var item = createTemporaryObject(data.component, root, data.properties)
            verify(item)
            waitForRendering(item)
            screenshots.save(item, data.tag)
        }

        function test_fieldbusLabelShowsItsValue() {
            var fieldbus = createTemporaryObject(fieldbusComponent, root)
            compare(fieldbus.shownText, "PROFINET")
        }

        function test_comboBoxOpensBelow() {
            var combo = createTemporaryObject(comboComponent, root)
            waitForRendering(combo)
            screenshots.save(combo, "combobox")
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.y, combo.height)
            waitForRendering(root)
            screenshots.save(root, "combobox-open")
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
        }

        function test_rightSideMenu() {
            var holder = createTemporaryObject(rightMenuComponent, root)
            var slideMenu = holder.slideMenu
            compare(slideMenu.menu.edge, ZKStyleEnums.ZKAlignRight)
            compare(slideMenu.x, root.width)
            compare(slideMenu.tab.x, -slideMenu.tab.width)
            mouseClick(slideMenu.tab)
            tryCompare(slideMenu.menu, "opened", true)
            compare(slideMenu.x, root.width - slideMenu.menu.width)
            waitForRendering(root)
            screenshots.save(root, "slidemenu-right")
            slideMenu.menu.close()
            tryCompare(slideMenu.menu, "visible", false)
        }

        function test_menuContainer() {
            var holder = createTemporaryObject(containerComponent, root)
            var container = holder.container
            compare(container.getMenu(), container.initialMenu)
            compare(container.width, container.initialMenu.width)
            container.setMenu(holder.other)
            compare(container.getMenu(), holder.other)
            tryCompare(holder.other, "opened", true)
            holder.other.close()
            tryCompare(holder.other, "visible", false)
        }
    }
}
