import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The components' one way to the unit on a real facade against the
// microcontroller simulator: it is the facade's own store and history, it
// relays the facade's notifications and withdrawals, and its two
// acknowledgements reach the firmware, the centre's also marking the entry.
TestCase {
    name: "UnitOnTheFacade"
    when: windowShown

    readonly property int waitMs: 20000

    SignalSpy { id: raised; target: ZKUnit; signalName: "notificationRaised" }
    SignalSpy { id: withdrawn; target: ZKUnit; signalName: "notificationWithdrawn" }

    function entryOf(reference) {
        var entries = ZKUnit.notificationStore.getNotificationsQML()
        for (var i = 0; i < entries.length; ++i) {
            if (entries[i].reference === reference)
                return entries[i]
        }
        return null
    }

    function raise(reference, text) {
        mcu.sendNotification(reference, 1, text)
        tryVerify(function () { return entryOf(reference) !== null }, waitMs, "stored")
        return entryOf(reference)
    }

    function test_theUnitIsTheFacades() {
        compare(ZKUnit.facade, orvaneLink)
        compare(ZKUnit.tagStore, tags)
        compare(ZKUnit.notificationStore, orvaneLink.getNotificationStore())
        compare(ZKUnit.users(), orvaneLink.getUsers())
        compare(ZKUnit.apps(), orvaneLink.getApps())
        compare(ZKUnit.tag("systemEventServiceState"), tags.get("systemEventServiceState"))
    }

    // The facade's own tags exist here: a component missing one says so.
    function test_aMissingFacadeTagIsNamed() {
        ignoreWarning("ZKTest: no tag no_such_tag")
        ZKUnit.warnMissingTags("ZKTest", ["tagDataValid", "systemEventServiceState", "no_such_tag"])
    }

    function test_notificationsAndWithdrawalsAreRelayed() {
        raised.clear()
        withdrawn.clear()
        raise(61, "Track tension low")
        tryCompare(raised, "count", 1, waitMs)
        compare(raised.signalArguments[0][0], "Track tension low")
        compare(raised.signalArguments[0][1], 61)
        mcu.sendWithdrawal(61)
        tryCompare(withdrawn, "count", 1, waitMs)
        compare(withdrawn.signalArguments[0][0], 61)
    }

    function test_acknowledgeMarksTheEntryAndTellsTheFirmware() {
        var entry = raise(62, "Load moment limit")
        verify(!entry.acked)
        var before = mcu.acknowledgements().length
        ZKUnit.acknowledge(62)
        verify(entry.acked, "marked at once")
        tryVerify(function () { return mcu.acknowledgements().indexOf(62, before) >= 0 }, waitMs,
                  "at the firmware")
    }

    function test_aPopupsAcknowledgementOnlyTellsTheFirmware() {
        var entry = raise(63, "Outrigger not set")
        var before = mcu.acknowledgements().length
        ZKUnit.acknowledgePopup(63)
        tryVerify(function () { return mcu.acknowledgements().indexOf(63, before) >= 0 }, waitMs,
                  "at the firmware")
        verify(!entry.acked, "the history keeps its mark")
    }
}
