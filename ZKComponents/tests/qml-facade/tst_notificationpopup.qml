import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The notification popup's "OK" on a real facade: an acknowledgement with
// its reference at the simulator for a reference of 0 or more, none for a
// negative one; the popup closes either way.
Rectangle {
    id: root
    width: 900
    height: 500
    color: Style.color.background

    Component {
        id: popupComponent
        ZKNotificationPopup {}
    }

    Component {
        id: iconsComponent
        Row {
            spacing: 10
            ZKSeverityIcon { severity: Defines.ALARM }
            ZKSeverityIcon { severity: Defines.WARNING }
            ZKSeverityIcon { severity: Defines.INFO }
        }
    }

    TestCase {
        name: "NotificationPopupOnTheFacade"
        when: windowShown

        function confirm(reference) {
            var popup = popupComponent.createObject(root, { ref: reference,
                notificationText: "Hydraulic pressure low on pump 2" })
            verify(popup)
            waitForRendering(popup)
            screenshots.save(popup, "notificationpopup")
            var destroyed = false
            popup.Component.destruction.connect(function () { destroyed = true })
            mouseClick(popup.okButton)
            tryVerify(function () { return destroyed }, 5000, "popup closed")
        }

        function test_okAcknowledgesOnlyTheFirmwaresNotifications() {
            var before = mcu.acknowledgements().length
            confirm(-1)
            confirm(7)
            tryVerify(function () { return mcu.acknowledgements().length > before }, 20000,
                      "an acknowledgement")
            // The first to arrive is that of reference 7: -1 sent none.
            var acks = mcu.acknowledgements()
            compare(acks[before], 7)
            compare(acks.length, before + 1)
        }

        function test_severityIcons() {
            var row = createTemporaryObject(iconsComponent, root)
            waitForRendering(row)
            for (var i = 0; i < 3; ++i)
                tryCompare(row.children[i], "status", Image.Ready)
            screenshots.save(row, "severityicons")
        }
    }
}
