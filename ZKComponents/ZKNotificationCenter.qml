import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The stored notifications, newest as the store gives them, read again when
// one arrives and when the store's count changes (a notification withdrawn
// by the microcontroller leaves the list at once); a row shows its
// acknowledgement as soon as the store marks it.
Item {
    id: center

    property int additionalNotifications: 0
    readonly property var store: ZKUnit.notificationStore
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
            // 100 pixels down, and never over the header, which is 10 % of
            // the screen's height (108 pixels on a 1080-pixel screen).
            y: Math.max(100, header.height + 10)
            width: content.width
            height: content.height - y + 10 - (additional.visible ? additional.height : 0)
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
                acked: modelData.acked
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
