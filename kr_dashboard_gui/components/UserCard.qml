import QtQuick 2.9
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// One user of the user view: initials, name and, for a protected user, a lock.
Rectangle {
    id: card

    property string userColor: "lightblue"
    property string firstName: "John"
    property string lastName: "Doe"
    property bool passwordProtected: false
    property int indexed: 0
    // The encoder's choice.
    property bool highlighted: false

    signal selected(int index)

    function initials() {
        return (firstName + "").replace(/[^A-Z]/g, "") + (lastName + "").replace(/[^A-Z]/g, "")
    }
    function selectUser() { selected(indexed) }

    width: 240
    height: 80
    color: "transparent"
    border.width: 1
    border.color: "#44ffffff"
    gradient: highlighted ? Style.button.gradient : Style.button.gradientTransparent

    Item {
        id: square
        width: card.height
        height: card.height
        Text {
            anchors.centerIn: parent
            text: card.initials()
            font.bold: true
            font.pixelSize: 28
            color: "white"
        }
        Rectangle { width: 5; height: parent.height; color: card.userColor }
    }
    Rectangle { x: square.width; width: 1; height: card.height; color: "#44ffffff" }
    Item {
        x: card.width - 159
        width: 159
        height: card.height
        Text {
            x: 10
            anchors.bottom: parent.verticalCenter
            text: card.firstName
            font.pixelSize: 18
            color: "white"
        }
        Text {
            x: 10
            anchors.top: parent.verticalCenter
            text: card.lastName
            font.pixelSize: 12
            color: "#88ffffff"
        }
    }
    Image {
        visible: card.passwordProtected
        source: "/res/img/icons/lock_with_code_line.png"
        width: 20
        height: 20
        opacity: 0.8
        anchors.right: parent.right
        anchors.rightMargin: 5
        anchors.bottom: parent.verticalCenter
    }
    MouseArea {
        anchors.fill: parent
        onClicked: card.selectUser()
    }
}
