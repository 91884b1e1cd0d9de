import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The stored notifications, newest as the store gives them, read again when
// one arrives and when the store's count changes (a notification withdrawn
// by the microcontroller leaves the list at once).
Item {
    id: center

    property int additionalNotifications: 0
    readonly property var store: typeof orvaneLink !== "undefined" && orvaneLink
                                 ? orvaneLink.getNotificationStore() : null
    readonly property alias list: list
    readonly property alias header: header

    width: Screen.width
    height: Screen.height

    function refresh() {
        list.model = store ? store.getNotificationsQML() : []
    }

    Item {
        id: content
        anchors.centerIn: parent
        width: center.width * 0.9
        height: center.height * 0.9

        ZKNotificationCenterHeader {
            id: header
        }

        ListView {
            id: list
            y: 100
            width: content.width
            height: content.height - 90 - (additional.visible ? additional.height : 0)
            spacing: 2
            clip: true
            delegate: ZKNotification {
                width: list.width - 150
                rowHeight: 50
                severity: modelData.severity
                message: modelData.message
                dateTime: modelData.dateTime
                reference: modelData.reference
                dbRowId: modelData.dbRowId
            }
        }

        ZKText {
            id: additional
            objectName: "additionalText"
            anchors.bottom: parent.bottom
            visible: center.additionalNotifications > 0
            text: center.additionalNotifications + " additional notifications to show"
            color: Style.color.fontPrimary25
        }
    }

    Connections {
        target: center.store
        function onNewNotification() { center.refresh() }
        function onCountChanged() { center.refresh() }
    }

    Component.onCompleted: refresh()
}
