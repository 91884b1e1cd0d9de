import QtQuick 2.9
import "style"

// An application's card, left unfinished: a bordered box with an empty icon
// frame. No document uses it yet.
Rectangle {
    id: card

    property var app
    property string name: "Unknown"
    property string iconFilePath: ""

    width: 200
    height: 80
    color: "transparent"
    border.width: 1
    border.color: Style.color.border

    Rectangle {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: card.height - 20
        height: width
        color: "transparent"
        border.width: 1
        border.color: Style.color.border
    }
}
