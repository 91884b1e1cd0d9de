import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// An application's header: the logo, the date and time ending at the centre,
// the operator's initials, the touch mode, the C-Link and G-Link signals, the
// battery and the notification-centre trigger at the right edge; under it the
// four joystick labels and the remote-control state.
Rectangle {
    id: header

    property string ioLabel1Tag: "joystick_01"
    property string ioLabel2Tag: "joystick_02"
    property string ioLabel3Tag: "joystick_03"
    property string ioLabel4Tag: "joystick_04"
    readonly property alias trigger: trigger
    readonly property alias battery: battery
    readonly property alias gLink: gLink
    readonly property alias cLink: cLink
    readonly property alias touch: touch
    readonly property alias user: user
    readonly property alias dateTime: dateTime
    readonly property alias armState: armState

    signal notificationCenterRequested()

    width: Screen.width
    height: Screen.height * 0.052
    color: Style.color.background

    Image {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height * 0.75
        fillMode: Image.PreserveAspectFit
        source: "qrc:/ZKComponents/resources/images/logo_zelkora_white.png"
    }

    ZKDateTimeLabel {
        id: dateTime
        anchors.right: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
    }

    ZKNotificationCenterTrigger {
        id: trigger
        anchors.right: parent.right
        anchors.rightMargin: 10
        width: 65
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
        anchors.rightMargin: 40
        signalName: "G-Link"
        signalTag: "g_link_rssi"
        statusTag: "g_link_status"
        isCableTag: "g_link_cable"
    }

    ZKSignalIcon {
        id: cLink
        anchors.right: gLink.left
        anchors.rightMargin: 15
        signalName: "C-Link"
        signalTag: "c_link_rssi"
        statusTag: "c_link_status"
        isCableTag: "cable"
    }

    ZKTouchControllerIcon {
        id: touch
        anchors.right: cLink.left
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
    }

    // Left of the touch icon rather than on top of it: both would otherwise
    // stand at the same place.
    ZKUserIcon {
        id: user
        anchors.right: touch.left
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: header.height - 5
    }

    ZKIOLabel {
        id: ioLabel1
        anchors.top: parent.bottom
        x: 0
        leftAngle: 0
        rightAngle: 30
        tag: header.ioLabel1Tag
    }

    ZKIOLabel {
        id: ioLabel2
        anchors.top: parent.bottom
        x: ioLabel1.x + ioLabel1.width - 5
        leftAngle: 30
        rightAngle: 30
        tag: header.ioLabel2Tag
    }

    ZKArmState {
        id: armState
        anchors.top: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 300
    }

    ZKIOLabel {
        id: ioLabel4
        anchors.top: parent.bottom
        anchors.right: parent.right
        leftAngle: -30
        rightAngle: 0
        tag: header.ioLabel4Tag
    }

    ZKIOLabel {
        id: ioLabel3
        anchors.top: parent.bottom
        x: ioLabel4.x - width + 5
        leftAngle: -30
        rightAngle: -30
        tag: header.ioLabel3Tag
    }
}
