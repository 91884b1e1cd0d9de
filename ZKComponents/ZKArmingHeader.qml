import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The header of an application that arms: the logo, the touch mode, the
// C-Link and G-Link signals, the battery and the notification-centre trigger;
// under it four described joystick labels and the arm toggle in the centre.
Rectangle {
    id: header

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property string ioText1: ""
    property string ioText2: ""
    property string ioText3: ""
    property string ioText4: ""
    property string ioLabel1Tag: ""
    property string ioLabel2Tag: ""
    property string ioLabel3Tag: ""
    property string ioLabel4Tag: ""
    readonly property real labelOverlap: Screen.width * 0.0065
    readonly property alias trigger: trigger
    readonly property alias battery: battery
    readonly property alias gLink: gLink
    readonly property alias cLink: cLink
    readonly property alias touch: touch
    readonly property alias armToggle: armToggle

    signal notificationCenterRequested()

    width: Screen.width
    height: Screen.height * 0.05
    color: Style.color.background

    Image {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height * 0.75
        fillMode: Image.PreserveAspectFit
        source: "qrc:/ZKComponents/resources/images/logo_zelkora_white.png"
    }

    ZKNotificationCenterTrigger {
        id: trigger
        anchors.right: parent.right
        anchors.rightMargin: 10
        width: header.platformTQ ? 85 : 65
        height: header.height
        severity: Defines.INFO
        onTriggered: header.notificationCenterRequested()
    }

    ZKBatteryIcon {
        id: battery
        anchors.right: trigger.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
    }

    ZKSignalIcon {
        id: gLink
        anchors.right: battery.left
        anchors.rightMargin: header.platformTQ ? 85 : 40
        signalName: "G-Link"
        signalTag: "g_link_rssi"
        statusTag: "g_link_status"
        isCableTag: "g_link_cable"
    }

    ZKSignalIcon {
        id: cLink
        anchors.right: gLink.left
        anchors.rightMargin: header.platformTQ ? 20 : 5
        signalName: "C-Link"
        signalTag: "c_link_rssi"
        statusTag: "c_link_status"
        isCableTag: "cable"
    }

    ZKTouchControllerIcon {
        id: touch
        anchors.right: cLink.left
        anchors.rightMargin: header.platformTQ ? 15 : 5
        anchors.verticalCenter: parent.verticalCenter
    }

    ZKIOLabel {
        id: ioLabel1
        anchors.top: parent.bottom
        x: 0
        leftAngle: 0
        rightAngle: 30
        type: header.ioText1 !== "" ? header.ioText1 : "N/A"
        tag: header.ioLabel1Tag
    }

    ZKIOLabel {
        id: ioLabel2
        anchors.top: parent.bottom
        x: ioLabel1.x + ioLabel1.width - header.labelOverlap
        leftAngle: 30
        rightAngle: 30
        type: header.ioText2 !== "" ? header.ioText2 : "N/A"
        tag: header.ioLabel2Tag
    }

    ZKArmToggle {
        id: armToggle
        anchors.top: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        checked: false
    }

    ZKIOLabel {
        id: ioLabel4
        anchors.top: parent.bottom
        anchors.right: parent.right
        leftAngle: -30
        rightAngle: 0
        type: header.ioText4 !== "" ? header.ioText4 : "N/A"
        tag: header.ioLabel4Tag
    }

    ZKIOLabel {
        id: ioLabel3
        anchors.top: parent.bottom
        x: ioLabel4.x - width + header.labelOverlap
        leftAngle: -30
        rightAngle: -30
        type: header.ioText3 !== "" ? header.ioText3 : "N/A"
        tag: header.ioLabel3Tag
    }
}
