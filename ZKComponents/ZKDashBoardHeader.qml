import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The dashboard's header: the logo at the left; from the right edge the
// battery, the G-Link and C-Link signals and the touch controller's mode.
Rectangle {
    id: header

    readonly property alias battery: battery
    readonly property alias gLink: gLink
    readonly property alias cLink: cLink
    readonly property alias touch: touch

    width: Screen.width
    height: Screen.height * 0.05
    color: Style.color.background

    Image {
        id: logo
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height * 0.75
        fillMode: Image.PreserveAspectFit
        source: "qrc:/ZKComponents/resources/images/logo_zelkora_white.png"
    }

    ZKBatteryIcon {
        id: battery
        anchors.right: parent.right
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
        anchors.rightMargin: 20
        signalName: "C-Link"
        signalTag: "c_link_rssi"
        statusTag: "c_link_status"
        isCableTag: "cable"
    }

    ZKTouchControllerIcon {
        id: touch
        anchors.right: cLink.left
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
    }
}
