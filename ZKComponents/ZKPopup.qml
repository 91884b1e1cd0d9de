import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// A message over the whole of its parent: a dark layer that takes every
// click and a panel with a heading, the text and one button. The popup does
// nothing by itself; its owner removes it (`button` is the button to answer).
Item {
    id: popup

    property string headerText: "Information"
    property string description: ""
    property string buttonLabel: "Acknowledge"
    property int margins: 20
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property alias button: acknowledgeButton
    property alias panel: panel

    anchors.fill: parent
    z: 9999

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.75
    }

    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: popup.width / 2
        height: popup.platformTQ ? 400 : 250
        radius: 5
        color: Style.color.notify

        ZKLabelHeader {
            id: heading
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: popup.margins
            label: popup.headerText
        }

        // A point size, not a pixel size: a plain text in the library's face.
        Text {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: heading.bottom
            anchors.bottom: acknowledgeButton.top
            anchors.margins: popup.margins
            text: popup.description
            font.family: "Titillium Web"
            font.pointSize: 12
            color: Style.color.fontPrimary
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
        }

        ZKButton {
            id: acknowledgeButton
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: popup.margins
            label: popup.buttonLabel
        }
    }
}
