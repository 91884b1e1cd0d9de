import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The notification centre and its trigger on a real facade: notifications
// raised and withdrawn by the microcontroller simulator come and go in the
// list, the trigger counts the store, and a row's "Acknowledge" reaches the
// simulator with its reference and shows on the row at once.
Rectangle {
    id: root
    width: Screen.width
    height: Screen.height
    color: Style.color.background

    Component { id: centerComponent; ZKNotificationCenter {} }
    // Below the list, clear of the centre's header it would otherwise cover.
    Component {
        id: triggerComponent
        ZKNotificationCenterTrigger { x: 10; y: root.height - height - 10 }
    }
    SignalSpy { id: pressSpy; signalName: "pressed" }

    TestCase {
        name: "NotificationCenterOnTheFacade"
        when: windowShown

        readonly property var store: orvaneLink.getNotificationStore()

        function rowOf(center, text) {
            var items = center.list.contentItem.children
            for (var i = 0; i < items.length; ++i) {
                if (items[i].message === text)
                    return items[i]
            }
            return null
        }

        function test_centerFollowsTheStore() {
            var center = createTemporaryObject(centerComponent, root)
            var trigger = createTemporaryObject(triggerComponent, root)
            var before = store.count
            compare(trigger.count, before)
            mcu.sendNotification(41, 2, "Boom overload")
            tryVerify(function () { return rowOf(center, "Boom overload") !== null }, 20000,
                      "listed on arrival")
            tryCompare(trigger, "count", before + 1, 5000)
            mcu.sendNotification(42, 1, "Oil temperature high")
            tryVerify(function () { return rowOf(center, "Oil temperature high") !== null }, 20000)
            tryCompare(trigger, "count", before + 2, 5000)
            waitForRendering(center)
            screenshots.save(center, "notificationcenter")
            waitForRendering(trigger)
            screenshots.save(trigger, "notificationcenter-trigger")

            // A row's "Acknowledge" sends its reference to the firmware.
            var row = rowOf(center, "Oil temperature high")
            compare(row.reference, 42)
            var acks = mcu.acknowledgements().length
            mouseClick(row, 5, 5)
            tryCompare(row, "height", row.rowHeight + 48)
            // The list lays its rows out again on the next frame; until then
            // the row below still lies over the opened details and would take
            // the press meant for "Acknowledge".
            var below = rowOf(center, "Boom overload")
            tryVerify(function () { return below.y >= row.y + row.height }, 5000,
                      "the row below made room for the details")
            // Which of the two went missing when no acknowledgement comes:
            // the press, or what the press sent.
            pressSpy.target = row.acknowledgeButton
            pressSpy.clear()
            mouseClick(row.acknowledgeButton)
            compare(pressSpy.count, 1, "the press reached the row's button")
            // The store's mark shows on the row before the next frame.
            verify(row.acked, "acknowledged on the row at once")
            compare(findChild(row, "acknowledgeText").text, "Acknowledged")
            verify(!row.acknowledgeButton.visible)
            var entry = null
            var entries = store.getNotificationsQML()
            for (var i = 0; i < entries.length; ++i) {
                if (entries[i].reference === 42)
                    entry = entries[i]
            }
            verify(entry && entry.acked, "marked in the store")
            waitForRendering(center)
            screenshots.save(center, "notificationcenter-acknowledged")
            tryVerify(function () { return mcu.acknowledgements().length > acks }, 20000,
                      "an acknowledgement")
            compare(mcu.acknowledgements()[acks], 42)

            // A withdrawal takes the row away without a new notification.
            mcu.sendWithdrawal(41)
            tryVerify(function () { return rowOf(center, "Boom overload") === null }, 20000,
                      "gone after the withdrawal")
            compare(trigger.count, store.count)
        }

        function test_additionalNotifications() {
            var center = createTemporaryObject(centerComponent, root, { additionalNotifications: 3 })
            var text = findChild(center, "additionalText")
            verify(text.visible)
            compare(text.text, "3 additional notifications to show")
            center.additionalNotifications = 0
            verify(!text.visible)
        }
    }
}
