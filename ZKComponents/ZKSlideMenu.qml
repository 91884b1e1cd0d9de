import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A side menu 150 pixels below the top of its parent at its left or right
// edge, with an opener tab beside it. A click on the tab opens a closed menu
// and closes an open one (the press outside the menu that closes it is the
// same press, so the tab asks how the menu stood before it).
Item {
    id: slideMenu

    property ZKSlideMenuModel menu: ZKSlideMenuModel {}
    property int edge: ZKStyleEnums.ZKAlignLeft
    property alias tab: openerTab

    y: 150
    x: parent ? (edge === ZKStyleEnums.ZKAlignLeft ? 0 : parent.width - width) : 0
    height: 200
    width: menu && menu.visible ? menu.width : 0

    Binding {
        target: slideMenu.menu
        property: "edge"
        value: slideMenu.edge
        when: slideMenu.menu !== null
    }
    Binding {
        target: slideMenu.menu
        property: "parent"
        value: slideMenu
        when: slideMenu.menu !== null
    }

    Rectangle {
        id: openerTab
        width: Screen.width * 0.06
        height: Screen.height * 0.14
        x: slideMenu.edge === ZKStyleEnums.ZKAlignLeft ? slideMenu.width : -width
        color: Style.color.background
        border.width: 1
        border.color: Style.color.border

        Image {
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height) * 0.6
            height: width
            sourceSize.width: 96
            sourceSize.height: 96
            source: slideMenu.edge === ZKStyleEnums.ZKAlignLeft
                    ? "resources/images/arrow_right.svg"
                    : "resources/images/arrow_left.svg"
        }

        MouseArea {
            anchors.fill: parent
            property bool menuWasOpen: false
            // A press outside the menu has already begun closing it: it
            // stays visible while it slides out.
            onPressed: menuWasOpen = slideMenu.menu.visible
            onClicked: {
                if (menuWasOpen)
                    slideMenu.menu.close()
                else
                    slideMenu.menu.open()
            }
        }
    }
}
