import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// A panel for a password entry; the view puts its own fields into it. Its
// "Close" button hides the popup and emits `closeRequested`, which the view
// answers (by hiding its wrong-password message, say): the popup reaches
// into no view and works in any.
Rectangle {
    id: passwordPopup

    property int index: -1
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property alias closeButton: closeButton

    signal closeRequested

    implicitWidth: platformTQ ? 90 : 48
    implicitHeight: platformTQ ? 240 : 144
    radius: 4
    border.width: 1
    border.color: Style.color.border
    color: Style.color.backgroundSecondary

    Rectangle {
        id: closeButton
        anchors.top: parent.top
        anchors.right: parent.right
        width: passwordPopup.platformTQ ? 120 : 60
        height: passwordPopup.platformTQ ? 80 : 40
        radius: 4
        gradient: closeArea.pressed ? Style.button.gradientInverse : Style.button.gradient

        ZKText {
            anchors.centerIn: parent
            text: "Close"
            color: "white"
            font.pixelSize: passwordPopup.platformTQ ? Style.text.size2x : Style.text.size1p5x
        }

        MouseArea {
            id: closeArea
            anchors.fill: parent
            onClicked: {
                passwordPopup.visible = false
                passwordPopup.closeRequested()
            }
        }
    }
}
