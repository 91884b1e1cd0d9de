import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The remote unit's battery: its level in per cent left of a drawn battery,
// the fill in the alarm colour while the level is low and nothing charges,
// and a "+" while charging. Without its tags it shows an empty battery in the
// normal colour and warns once.
Item {
    id: battery

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int iconWidth: platformTQ ? 44 : 24
    property int iconBorderWidth: 1
    property color color: Style.color.fontPrimary
    property color lowBatteryLevelColor: Style.color.alarm
    property int lowLevelLimit: 20
    property string levelTagName: platformTQ ? "win_ru_battery" : "ru_battery"
    property string chargeTagName: platformTQ ? "win_power_available" : "ru_charge_state"
    readonly property var levelTag: ZKUnit.tag(levelTagName)
    readonly property var chargeTag: ZKUnit.tag(chargeTagName)
    readonly property bool hasLevel: levelTag !== null
    readonly property real batteryLevel: levelTag ? Number(levelTag.value) : 0
    readonly property int batteryChargeState: chargeTag ? Number(chargeTag.value) : 0
    readonly property bool isBatteryLevelLow: hasLevel && batteryLevel <= lowLevelLimit
    readonly property bool isBatteryCharging: batteryChargeState > 0
    readonly property color drawColor: isBatteryLevelLow && !isBatteryCharging ? lowBatteryLevelColor
                                                                                : color
    readonly property real fillLevel: Math.max(0, Math.min(100, batteryLevel))

    width: platformTQ ? 120 : 65
    height: platformTQ ? 23 : 14

    ZKText {
        id: levelText
        anchors.right: body.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: battery.hasLevel ? Math.round(battery.batteryLevel) + " %" : ""
        color: Style.color.fontPrimary50
        font.pixelSize: battery.platformTQ ? Style.text.size2x : Style.text.baseSize
    }

    Rectangle {
        id: body
        anchors.right: nub.left
        width: battery.iconWidth
        height: battery.height
        radius: Style.button.radius
        color: "transparent"
        border.width: battery.iconBorderWidth
        border.color: battery.drawColor

        Rectangle {
            objectName: "batteryFill"
            x: 1
            y: 1
            height: parent.height - 2
            width: (battery.iconWidth - 1) * battery.fillLevel / 100 - 1
            radius: Style.button.radius
            color: battery.drawColor
            visible: width > 0
        }
    }

    Rectangle {
        id: nub
        anchors.right: plus.left
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: battery.platformTQ ? 8 : 4
        height: battery.height / 2
        color: "transparent"
        border.width: 1
        border.color: battery.drawColor
    }

    ZKText {
        id: plus
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -2
        width: battery.platformTQ ? 12 : 7
        text: battery.isBatteryCharging ? "+" : ""
        color: Style.color.fontPrimary50
        font.pixelSize: levelText.font.pixelSize
    }

    Component.onCompleted: ZKUnit.warnMissingTags("ZKBatteryIcon", [levelTagName, chargeTagName])
}
