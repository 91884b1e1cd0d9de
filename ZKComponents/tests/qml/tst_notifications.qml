import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The notification row, the acknowledgement counter and the centre's header
// without a facade: colours, texts and the recorded choice.
Rectangle {
    id: root
    width: Screen.width
    height: 400
    color: Style.color.background

    readonly property bool tq: Screen.width >= 1900

    Component { id: rowComponent; ZKNotification { x: 10; y: 10 } }
    Component { id: counterComponent; ZKAcknowledgeCounter { x: 10; y: 10 } }
    Component { id: headerComponent; Item { width: root.width; height: 150; property alias header: h; ZKNotificationCenterHeader { id: h } } }

    TestCase {
        name: "Notifications"
        when: windowShown

        function same(a, b) {
            return String(a) === String(b)
        }

        function test_row_data() {
            return [
                { tag: "alarm", severity: Defines.ALARM, message: "Hydraulic pressure low",
                  reference: 4, colour: "alarm", text: "Hydraulic pressure low" },
                { tag: "warning default", severity: Defines.WARNING, message: "", reference: 0,
                  colour: "warning", text: "Warning default message" },
                { tag: "alarm default", severity: Defines.ALARM, message: "", reference: -1,
                  colour: "alarm", text: "Alarm default message" },
                { tag: "info default", severity: Defines.INFO, message: "", reference: -1,
                  colour: "notify", text: "Notification default message" }
            ]
        }

        function test_row(data) {
            var when = new Date(2026, 11, 17, 9, 5)
            var row = createTemporaryObject(rowComponent, root, { severity: data.severity,
                message: data.message, reference: data.reference, dateTime: when })
            verify(row)
            compare(findChild(row, "messageText").text, data.text)
            compare(findChild(row, "dateText").text, "2026.12.17 09:05")
            verify(same(findChild(row, "severityLayer").color, Style.color[data.colour]))
            compare(findChild(row, "acknowledgeText").visible, data.reference >= 0)
            compare(row.width, root.tq ? 768 : 400)
            compare(row.height, 36)
            // The details area opens on a tap, with the button for a reference.
            mouseClick(row, 5, 5)
            tryCompare(row, "height", 36 + 48)
            compare(row.acknowledgeButton.visible, data.reference >= 0)
            waitForRendering(row)
            screenshots.save(row, "notification-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
            mouseClick(row, 5, 5)
            tryCompare(row, "height", 36)
        }

        function test_rowSeverityChange() {
            var row = createTemporaryObject(rowComponent, root, { severity: Defines.INFO })
            verify(same(findChild(row, "severityLayer").color, Style.color.notify))
            row.severity = Defines.ALARM
            verify(same(findChild(row, "severityLayer").color, Style.color.alarm))
            compare(findChild(row, "messageText").text, "Alarm default message")
        }

        function test_rowSeverityOutOfRange() {
            testLog.expectError("Notification: Severity must be set! Component will not function properly.")
            var row = createTemporaryObject(rowComponent, root, { severity: 7 })
            verify(row)
        }

        function test_counter_data() {
            return [
                { tag: "alarms", severity: Defines.ALARM, colour: "alarm",
                  text: "unack / 3 acked alarms" },
                { tag: "warnings", severity: Defines.WARNING, colour: "warning",
                  text: "unack / 3 acked warnings" },
                { tag: "info", severity: Defines.INFO, colour: "notify", text: "notifications" },
                { tag: "other", severity: 9, colour: "backgroundSecondary", text: "notifications" }
            ]
        }

        function test_counter(data) {
            var counter = createTemporaryObject(counterComponent, root, { severity: data.severity,
                pending: 12, acked: 3 })
            compare(counter.description, data.text)
            verify(same(counter.boxColor, Style.color[data.colour]))
            compare(counter.height, 20)
            waitForRendering(counter)
            screenshots.save(counter, "ackcounter-" + data.tag)
        }

        function test_centerHeaderRecordsTheChoice() {
            var holder = createTemporaryObject(headerComponent, root)
            var header = holder.header
            compare(header.showType, "All")
            compare(header.orderBy, "Unacknowledged")
            compare(header.width, holder.width)
            compare(header.height, Screen.height * 0.1)
            compare(header.alarmCounter.description, "unack / 0 acked alarms")
            waitForRendering(holder)
            screenshots.save(holder, "notificationcenter-header")
            var tabs = ["Alarms", "Warnings", "Notifications", "Inhibited", "Override", "All"]
            for (var i = 0; i < tabs.length; ++i) {
                var tab = null
                for (var j = 0; j < header.showBar.children.length; ++j) {
                    if (header.showBar.children[j].text === tabs[i]
                            && header.showBar.children[j].triggered !== undefined)
                        tab = header.showBar.children[j]
                }
                verify(tab, tabs[i])
                mouseClick(tab)
                compare(header.showType, tabs[i])
            }
            var orders = ["Severity", "Date/Time", "Unacknowledged"]
            for (i = 0; i < orders.length; ++i) {
                tab = null
                for (j = 0; j < header.orderBar.children.length; ++j) {
                    if (header.orderBar.children[j].text === orders[i]
                            && header.orderBar.children[j].triggered !== undefined)
                        tab = header.orderBar.children[j]
                }
                verify(tab, orders[i])
                mouseClick(tab)
                compare(header.orderBy, orders[i])
            }
        }
    }
}
