import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// A heading: the label at the top left and a faint line along the bottom.
Item {
    id: header

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int textSize: platformTQ ? Style.text.size2x : Style.text.size1p5x
    property int lineHeight: 1
    property string label: "ZKLabelHeader"

    width: Screen.width * 0.25
    height: textSize + 10 + lineHeight

    ZKText {
        anchors.left: parent.left
        anchors.top: parent.top
        text: header.label
        color: Style.color.fontPrimary50
        font.pixelSize: header.textSize
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: header.lineHeight
        color: Style.color.fontPrimary
        opacity: 0.1
    }
}
