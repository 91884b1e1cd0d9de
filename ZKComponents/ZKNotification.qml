import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// One row of the notification centre: the severity's colour and picture, the
// message (or the severity's default), the date and time, a "+" (closed) or
// "-" (open) for the details area, and for a notification of the
// microcontroller (a reference of 0 or more) the way to acknowledge it, or
// "Acknowledged" once it is. A tap on the row opens or closes its details.
// On a narrow row the message keeps the room: the date gives way from its
// left down to its time, then moves to the details area.
Item {
    id: row

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int severity: Defines.INFO
    property string message: ""
    property date dateTime: new Date()
    property int reference: -1
    property int dbRowId: -1
    // The history's mark: the operator acknowledged it.
    property bool acked: false
    property bool open: false
    property int rowHeight: 36
    readonly property int detailsHeight: open ? 48 : 0
    readonly property color severityColor: colorFor(severity)
    readonly property string shownMessage: message !== "" ? message : severityWord(severity) + " default message"
    readonly property string dateText: dateTime.toLocaleString(Qt.locale(), "yyyy.MM.dd hh:mm")
    // A notification of the microcontroller: it can be acknowledged.
    readonly property bool hasReference: reference >= 0
    readonly property bool acknowledgeable: hasReference && !acked
    readonly property alias acknowledgeButton: acknowledgeButton
    readonly property alias messageLabel: messageLabel
    readonly property alias dateLabel: dateLabel
    readonly property alias detailsPicture: detailsPicture

    implicitWidth: 900
    implicitHeight: rowHeight + details.height
    width: platformTQ ? 768 : 400
    height: rowHeight + details.height

    function colorFor(value) {
        if (value === Defines.ALARM)
            return Style.color.alarm
        if (value === Defines.WARNING)
            return Style.color.warning
        return Style.color.notify
    }

    function severityWord(value) {
        if (value === Defines.ALARM)
            return "Alarm"
        if (value === Defines.WARNING)
            return "Warning"
        return "Notification"
    }

    Rectangle {
        id: base
        width: row.width
        height: row.rowHeight
        color: Style.color.backgroundSecondary

        ZKText {
            id: acknowledgeText
            objectName: "acknowledgeText"
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            visible: row.hasReference
            text: row.acked ? "Acknowledged" : "Acknowledge"
            color: row.acked ? Style.color.fontPrimary50 : Style.color.fontPrimary
            font.pixelSize: Style.text.size2x
        }

        // The longer of the two words: rows with and without the mark end
        // at the same place in a list.
        ZKText {
            id: acknowledgeRoom
            visible: false
            text: "Acknowledged"
            font.pixelSize: Style.text.size2x
        }
    }

    Rectangle {
        id: layer
        objectName: "severityLayer"
        width: row.width - (row.hasReference ? acknowledgeRoom.implicitWidth + 30 : 0)
        height: row.rowHeight
        radius: Style.button.radius
        color: row.severityColor

        Rectangle {
            width: 10
            height: parent.height
            color: row.severityColor
        }

        ZKSeverityIcon {
            id: icon
            x: 15
            anchors.verticalCenter: parent.verticalCenter
            width: row.rowHeight - 10
            height: row.rowHeight - 10
            opacity: 0.5
            severity: row.severity
        }

        // The room from the message's start to the date's end.
        readonly property real textLeft: icon.x + icon.width + 25
        readonly property real textRoom: Math.max(0, detailsPicture.x - 10 - textLeft)
        // The date stays on the row while its time takes at most a third
        // of the room; the details area shows it otherwise.
        readonly property bool dateOnRow: timeMetrics.width <= textRoom / 3

        ZKText {
            id: messageLabel
            objectName: "messageText"
            x: layer.textLeft
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, layer.textRoom - (layer.dateOnRow ? dateLabel.width + 10 : 0))
            elide: Text.ElideRight
            text: row.shownMessage
            font.pixelSize: Style.text.size2x
        }

        ZKText {
            id: dateLabel
            objectName: "dateText"
            anchors.right: detailsPicture.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: layer.dateOnRow
            // Its whole text when the message leaves room, never less than
            // its time.
            width: Math.min(implicitWidth, Math.max(timeMetrics.width,
                                                    layer.textRoom - 10 - messageMetrics.width))
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            text: row.dateText
            color: Style.color.fontPrimary50
            font.pixelSize: Style.text.size2x
        }

        TextMetrics {
            id: messageMetrics
            font: messageLabel.font
            text: messageLabel.text
        }

        TextMetrics {
            id: timeMetrics
            font: dateLabel.font
            text: "\u2026" + row.dateTime.toLocaleString(Qt.locale(), "hh:mm")
        }

        // "+" while the details are closed, "-" while open.
        Image {
            id: detailsPicture
            objectName: "detailsPicture"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: Math.round(row.rowHeight / 2)
            height: width
            sourceSize.width: width
            sourceSize.height: height
            source: "qrc:/ZKComponents/resources/images/" + (row.open ? "minus" : "plus") + ".svg"
        }
    }

    MouseArea {
        width: row.width
        height: row.rowHeight
        onClicked: row.open = !row.open
    }

    Rectangle {
        id: details
        y: row.rowHeight
        width: row.width
        height: row.detailsHeight
        clip: true
        color: Style.color.backgroundSecondary

        Behavior on height { NumberAnimation { duration: 100 } }

        // The date, when the row has no room for it.
        ZKText {
            objectName: "detailsDateText"
            x: 15
            visible: !layer.dateOnRow
            anchors.verticalCenter: parent.verticalCenter
            text: row.dateText
            color: Style.color.fontPrimary50
            font.pixelSize: Style.text.size2x
        }

        ZKButton {
            id: acknowledgeButton
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            height: 32
            visible: row.acknowledgeable
            label: "Acknowledge"
            onPressed: {
                if (row.acknowledgeable)
                    ZKUnit.acknowledge(row.reference)
            }
        }
    }

    Component.onCompleted: {
        if (severity < 0 || severity > 2)
            console.error("Notification: Severity must be set! Component will not function properly.")
    }
}
