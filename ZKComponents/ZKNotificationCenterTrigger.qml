import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The header button that opens the notification centre: the severity's
// colour and picture and the number of stored notifications.
Item {
    id: trigger

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property var severity: Defines.INFO
    property int textSize: platformTQ ? Style.text.size3x : Style.text.size2x
    readonly property var store: ZKUnit.notificationStore
    readonly property int count: store ? store.count : 0

    signal triggered()

    width: platformTQ ? 187 : 100
    height: platformTQ ? 83 : 50

    function severityColor(value) {
        if (Number(value) === Defines.ALARM)
            return Style.color.alarm
        if (Number(value) === Defines.WARNING)
            return Style.color.warning
        return Style.color.notify
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: Style.button.radius
        color: trigger.severityColor(trigger.severity)
    }

    ZKSeverityIcon {
        id: icon
        width: trigger.width / 2
        height: trigger.height / 2
        anchors.right: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        severity: Number(trigger.severity)
    }

    ZKText {
        id: countText
        x: trigger.width / 2 + trigger.width * 0.1
        anchors.verticalCenter: parent.verticalCenter
        text: trigger.count
        font.bold: true
        font.pixelSize: trigger.textSize
    }

    MouseArea {
        anchors.fill: parent
        onClicked: trigger.triggered()
    }
}
