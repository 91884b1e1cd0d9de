import QtQuick 2.9
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// One application of the application view. In "NO-COM" it cannot be chosen.
Rectangle {
    id: card

    property string appName
    property string executableName
    property string iconPath
    property string defaultIcon: "/res/img/icons/icon.png"
    property string appversion
    // The encoder's choice.
    property bool highlighted: false

    signal selected()

    // A manifest without an icon gives the application's directory and a
    // slash: like an empty path, that shows the default icon.
    readonly property bool hasIcon: iconPath !== "" && !iconPath.endsWith("/")
    readonly property alias stateText: stateText
    readonly property alias icon: icon

    function selectApp() {
        if (state !== "NO-COM")
            selected()
    }

    width: 240
    height: 100
    color: "transparent"
    border.width: 1
    border.color: "#44ffffff"
    opacity: state === "NO-COM" ? 0.5 : 1
    gradient: highlighted ? Style.button.gradient : Style.button.gradientTransparent
    state: "COM"
    states: [State { name: "COM" }, State { name: "NO-COM" }, State { name: "SLOW-COM" }]

    Item {
        id: upper
        width: card.width
        height: card.height - 25
        Item {
            id: square
            width: upper.height
            height: upper.height
            Image {
                id: icon
                anchors.centerIn: parent
                width: 50
                height: 50
                sourceSize: Qt.size(50, 50)
                // Never read a file on the main thread: a FIFO or a huge
                // picture must not freeze the screen.
                asynchronous: true
                source: card.hasIcon ? "file:///" + card.iconPath : card.defaultIcon
            }
        }
        Rectangle { x: square.width; width: 1; height: upper.height; color: "#44ffffff" }
        Text {
            x: square.width + 10
            // 200 wide as far as the card allows: no name runs over its edge.
            width: Math.min(200, card.width - x - 5)
            height: upper.height / 2
            verticalAlignment: Text.AlignBottom
            text: card.appName
            font.pixelSize: 24
            color: "white"
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
        }
    }
    Rectangle { y: upper.height; width: card.width; height: 1; color: "#44ffffff" }
    Rectangle {
        x: 1
        y: upper.height + 1
        width: card.width - 2
        height: 23
        color: card.state === "COM" ? "transparent" : card.state === "SLOW-COM" ? "#f08b00" : "#d7263d"
        Text {
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            text: card.appversion
            font.pixelSize: 15
            color: "white"
        }
        // The state in words beside the warning, so the operator reads why
        // the card cannot be chosen.
        Text {
            id: stateText
            visible: card.state !== "COM"
            anchors.right: warning.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: card.state
            font.pixelSize: 15
            font.bold: true
            color: "white"
        }
        Image {
            id: warning
            visible: card.state !== "COM"
            source: "/res/img/icons/warning.png"
            width: 20
            height: 20
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: card.state !== "NO-COM"
        onClicked: card.selectApp()
    }
}
