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
    Component { id: centerComponent; ZKNotificationCenter {} }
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

        // At its default width (400 / 768) a row shows its message: whole
        // when it fits beside the date's time, its beginning otherwise.
        function test_rowShowsItsMessage_data() {
            return [
                { tag: "short, with a reference", message: "Pump 2 low", reference: 3,
                  whole: true },
                { tag: "short, without a reference", message: "Pump 2 low", reference: -1,
                  whole: true },
                { tag: "long, with a reference",
                  message: "Hydraulic pressure low on the main pump", reference: 3, whole: false },
                { tag: "long, without a reference",
                  message: "Hydraulic pressure low on the main pump", reference: -1, whole: false }
            ]
        }

        function test_rowShowsItsMessage(data) {
            var row = createTemporaryObject(rowComponent, root, { severity: Defines.ALARM,
                message: data.message, reference: data.reference,
                dateTime: new Date(2026, 11, 17, 9, 5) })
            compare(row.width, root.tq ? 768 : 400)
            var text = row.messageLabel
            verify(text.visible)
            verify(text.width >= Math.min(text.implicitWidth, 100), "message " + text.width + " wide")
            if (data.whole)
                verify(!text.truncated, "\"" + data.message + "\" shown whole")
            var date = row.dateLabel
            if (date.visible)
                verify(text.x + text.width <= date.x, "the message ends before the date")
            else
                verify(!root.tq, "the date leaves the row on the small screen only")
            var detailsDate = findChild(row, "detailsDateText")
            compare(detailsDate.text, "2026.12.17 09:05")
            compare(detailsDate.visible, !date.visible, "the date shows in one place")
            waitForRendering(row)
            screenshots.save(row, "notification-closed-" + data.tag.replace(/[^A-Za-z0-9_]/g, ""))
        }

        // The "+" stands on the closed row where it can be seen; "-" once open.
        function test_rowShowsItsDetailsPicture_data() {
            return [
                { tag: "with a reference", reference: 4 },
                { tag: "without a reference", reference: -1 }
            ]
        }

        function test_rowShowsItsDetailsPicture(data) {
            var row = createTemporaryObject(rowComponent, root, { severity: Defines.WARNING,
                message: "Oil temperature high", reference: data.reference })
            var picture = row.detailsPicture
            tryCompare(picture, "status", Image.Ready)
            verify(String(picture.source).indexOf("plus.svg") > 0, String(picture.source))
            verify(picture.visible)
            var where = picture.mapToItem(row, 0, 0)
            verify(picture.width > 0 && picture.height > 0)
            verify(where.y >= 0 && where.y + picture.height <= row.rowHeight, "y " + where.y)
            verify(where.x >= 0 && where.x + picture.width <= findChild(row, "severityLayer").width,
                   "x " + where.x)
            waitForRendering(row)
            var image = grabImage(row)
            var centre = image.pixel(where.x + picture.width / 2, where.y + picture.height / 2)
            verify(!Qt.colorEqual(centre, row.severityColor), "the picture is drawn")
            mouseClick(row, 5, 5)
            verify(String(picture.source).indexOf("minus.svg") > 0, String(picture.source))
            tryCompare(row, "height", 36 + 48)
        }

        // The history's mark shows on the row: the word changes and the
        // button goes; without a reference there is nothing to acknowledge.
        function test_acknowledgedRow() {
            var row = createTemporaryObject(rowComponent, root, { severity: Defines.ALARM,
                message: "Boom overload", reference: 12 })
            var word = findChild(row, "acknowledgeText")
            compare(word.text, "Acknowledge")
            verify(row.acknowledgeable)
            mouseClick(row, 5, 5)
            tryCompare(row, "height", 36 + 48)
            verify(row.acknowledgeButton.visible)
            row.acked = true
            compare(word.text, "Acknowledged")
            verify(word.visible)
            verify(!row.acknowledgeable)
            verify(!row.acknowledgeButton.visible)
            var layer = findChild(row, "severityLayer")
            compare(layer.width, row.width - word.implicitWidth - 30)
            waitForRendering(row)
            screenshots.save(row, "notification-acknowledged")
        }

        // The list starts 100 pixels down, below the header on either screen.
        function test_centreListBelowItsHeader() {
            var center = createTemporaryObject(centerComponent, root)
            var header = center.header
            verify(center.list.y >= header.y + header.height,
                   "list at " + center.list.y + ", header ends at " + (header.y + header.height))
            compare(center.list.y, root.tq ? header.height + 10 : 100)
            fuzzyCompare(center.list.y + center.list.height, center.height * 0.9 + 10, 0.01)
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
