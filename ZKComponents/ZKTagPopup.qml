import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// A small panel about one tag, closed by its cross.
Rectangle {
    id: tagPopup

    property string tag: ""
    property int index: -1
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property alias closeCross: closeCross

    signal opened
    signal closed

    width: platformTQ ? 90 : 48
    height: platformTQ ? 240 : 144
    border.width: 1
    border.color: Style.color.border
    color: Style.color.backgroundSecondary

    Image {
        id: closeCross
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        width: tagPopup.platformTQ ? 25 : 15
        height: width
        sourceSize.width: 48
        sourceSize.height: 48
        source: "resources/images/close.svg"
        MouseArea {
            anchors.fill: parent
            onClicked: tagPopup.destroy()
        }
    }

    Component.onCompleted: opened()
    Component.onDestruction: closed()
}
