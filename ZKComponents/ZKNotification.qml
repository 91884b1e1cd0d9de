import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// One row of the notification centre: the severity's colour and picture, the
// message (or the severity's default), the date and time, and for a
// notification of the microcontroller (a reference of 0 or more) the way to
// acknowledge it. A tap on the row opens or closes its details area.
Item {
    id: row

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int severity: Defines.INFO
    property string message: ""
    property date dateTime: new Date()
    property int reference: -1
    property int dbRowId: -1
    property bool open: false
    property int rowHeight: 36
    readonly property int detailsHeight: open ? 48 : 0
    readonly property color severityColor: colorFor(severity)
    readonly property string shownMessage: message !== "" ? message : severityWord(severity) + " default message"
    readonly property string dateText: dateTime.toLocaleString(Qt.locale(), "yyyy.MM.dd hh:mm")
    readonly property bool acknowledgeable: reference >= 0
    readonly property alias acknowledgeButton: acknowledgeButton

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
            objectName: "acknowledgeText"
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            visible: row.acknowledgeable
            text: "Acknowledge"
            font.pixelSize: Style.text.size2x
        }
    }

    Rectangle {
        id: layer
        objectName: "severityLayer"
        width: row.width - (row.acknowledgeable ? ackSpace.width : 0)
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

        ZKText {
            objectName: "messageText"
            anchors.left: icon.right
            anchors.leftMargin: 25
            anchors.right: dateLabel.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: row.shownMessage
            font.pixelSize: Style.text.size2x
        }

        ZKText {
            id: dateLabel
            objectName: "dateText"
            anchors.right: parent.right
            anchors.rightMargin: 25
            anchors.verticalCenter: parent.verticalCenter
            text: row.dateText
            color: Style.color.fontPrimary50
            font.pixelSize: Style.text.size2x
        }
    }

    // Room on the row's background for the word "Acknowledge".
    Item {
        id: ackSpace
        visible: false
        width: ackMeasure.implicitWidth + 30
        ZKText { id: ackMeasure; text: "Acknowledge"; font.pixelSize: Style.text.size2x }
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

        Image {
            x: 10
            y: 8
            width: 32
            height: 32
            sourceSize.width: width
            sourceSize.height: height
            source: "qrc:/ZKComponents/resources/images/" + (row.open ? "minus" : "plus") + ".svg"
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
                if (row.acknowledgeable && typeof orvaneLink !== "undefined" && orvaneLink)
                    orvaneLink.ackNotificationSlot(row.reference)
            }
        }
    }

    Component.onCompleted: {
        if (severity < 0 || severity > 2)
            console.error("Notification: Severity must be set! Component will not function properly.")
    }
}
