import QtQuick 2.9
import Zelkora.ZKComponents 1.0
import "style"

// A count of unacknowledged notifications of one severity in a box of its
// colour, with the number acknowledged in the description beside it.
Item {
    id: counter

    property var severity
    property int pending: 0
    property int acked: 0
    readonly property color boxColor: colorFor(severity)
    readonly property string description: descriptionFor(severity, acked)

    width: box.width + descriptionText.implicitWidth + 10
    height: 20

    function colorFor(value) {
        if (value === Defines.ALARM)
            return Style.color.alarm
        if (value === Defines.WARNING)
            return Style.color.warning
        if (value === Defines.INFO)
            return Style.color.notify
        return Style.color.backgroundSecondary
    }

    function descriptionFor(value, count) {
        if (value === Defines.ALARM)
            return "unack / " + count + " acked alarms"
        if (value === Defines.WARNING)
            return "unack / " + count + " acked warnings"
        return "notifications"
    }

    Rectangle {
        id: box
        width: pendingText.implicitWidth + 10
        height: counter.height
        radius: Style.button.radius
        color: counter.boxColor

        ZKText {
            id: pendingText
            anchors.centerIn: parent
            text: counter.pending
        }
    }

    ZKText {
        id: descriptionText
        anchors.left: box.right
        anchors.leftMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        text: counter.description
        color: Style.color.fontPrimary25
    }
}
