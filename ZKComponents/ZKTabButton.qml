import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// One tab of a `ZKTabBar`: its text bright while active, dim otherwise; a
// click emits `triggered`.
Item {
    id: tabButton

    property string text: "Tab"
    property bool active: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    signal triggered

    implicitWidth: platformTQ ? 93 : 50
    implicitHeight: platformTQ ? 50 : 30
    width: Math.max(implicitWidth, labelText.implicitWidth + 10)
    height: Math.max(implicitHeight, labelText.implicitHeight + 10)

    ZKText {
        id: labelText
        anchors.centerIn: parent
        text: tabButton.text
        color: tabButton.active ? Style.color.fontPrimary : Style.color.fontPrimary25
        font.pixelSize: Style.text.size1p5x
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tabButton.triggered()
    }
}
