import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The side menu itself: 10 % of the screen wide, sliding in and out in
// 250 ms, with a back item (an arrow towards its edge) that closes it.
Menu {
    id: menu

    property bool sliding: true
    property int edge: ZKStyleEnums.ZKAlignLeft
    readonly property real fullWidth: Screen.width * 0.1
    readonly property int slideDuration: 250

    padding: 5
    width: fullWidth
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Style.color.background
        border.width: 1
        border.color: Style.color.border
    }

    enter: Transition {
        NumberAnimation {
            property: "width"
            from: menu.sliding ? 0 : menu.fullWidth
            to: menu.fullWidth
            duration: menu.slideDuration
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "width"
            from: menu.fullWidth
            to: 0
            duration: menu.slideDuration
        }
    }

    Component {
        id: backItemComponent
        ZKMenuItem {
            text: ""
            Image {
                anchors.centerIn: parent
                height: parent.height * 0.5
                width: height
                sourceSize.width: 96
                sourceSize.height: 96
                source: menu.edge === ZKStyleEnums.ZKAlignLeft
                        ? "resources/images/arrow_left.svg"
                        : "resources/images/arrow_right.svg"
            }
            onTriggered: menu.close()
        }
    }

    Component.onCompleted: addItem(backItemComponent.createObject(null))
}
