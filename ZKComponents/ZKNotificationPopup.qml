import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The popup the window opens for each notification. "OK" acknowledges a
// notification of the microcontroller (a reference of 0 or more) back
// through the facade, then closes the popup; the facade's own notices
// (negative references) are only closed.
Item {
    id: popup

    property int ref: 0
    property string notificationText: "This is a notification popup"
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property alias okButton: okButton

    width: platformTQ ? 650 : 450
    height: platformTQ ? 340 : 250
    anchors.centerIn: parent

    // Presses on the popup never reach what lies beneath.
    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        color: Style.color.backgroundSecondary
        opacity: 0.9
        border.width: 3
        border.color: Style.color.border
        radius: 15
    }

    ZKText {
        id: messageText
        width: popup.width - 40
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -25
        text: popup.notificationText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Style.color.fontPrimary
        font.pixelSize: popup.platformTQ ? Style.text.size2x : Style.text.size1p5x
    }

    Rectangle {
        id: okButton
        width: popup.platformTQ ? 150 : 100
        height: popup.platformTQ ? 75 : 50
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: messageText.bottom
        anchors.topMargin: 50
        radius: 5
        border.width: 1
        border.color: Style.button.border
        gradient: Style.button.gradient

        ZKText {
            anchors.centerIn: parent
            text: "OK"
            color: "white"
            font.pixelSize: Style.text.size2x
        }

        MouseArea {
            anchors.fill: parent
            onClicked: popup.confirm()
        }
    }

    function confirm() {
        if (ref >= 0)
            ZKUnit.acknowledgePopup(ref)
        popup.destroy()
    }
}
