pragma Singleton
import QtQuick 2.9

// The ZK components' one way to the unit: the facade (context property
// `orvaneLink`) and its tag store (`tags`), found once per QML engine. Every
// component reads its tags and calls the facade through here, never through
// the context properties. Without the facade or the store, one line says so
// when the first component asks, and every answer below is neutral: no tag,
// no store, nothing sent, so components show their neutral look.
QtObject {
    id: unit

    // For this file and its test; components use the functions below.
    readonly property var facade: typeof orvaneLink !== "undefined" && orvaneLink ? orvaneLink : null
    readonly property var tagStore: typeof tags !== "undefined" && tags ? tags : null
    // The notification history (count, newNotification, the list); null
    // without the facade.
    readonly property var notificationStore: facade ? facade.getNotificationStore() : null
    // The tags the facade adds to the store itself.
    readonly property var facadeTags: ["tagDataValid", "systemEventServiceState"]

    // The facade raised a notification, as a popup or for the list.
    signal notificationRaised(string message, int reference)
    // The microcontroller withdrew the notification with that reference.
    signal notificationWithdrawn(int reference)

    // The tag of that name, or null (an empty name, an unknown one, no store).
    function tag(name) {
        return tagStore && name !== "" ? tagStore.get(name) : null
    }

    // One warning naming those of `names` that the store lacks, with `owner`
    // in front. What the missing facade or store explains (they were
    // reported already) is not named again.
    function warnMissingTags(owner, names) {
        if (!tagStore)
            return
        var missing = []
        for (var i = 0; i < names.length; ++i) {
            var name = names[i]
            if (name !== "" && !tag(name) && (facade || facadeTags.indexOf(name) < 0))
                missing.push(name)
        }
        if (missing.length > 0)
            console.warn(owner + ": no tag " + missing.join(", "))
    }

    // The operators and applications; null without the facade.
    function users() {
        return facade ? facade.getUsers() : null
    }
    function apps() {
        return facade ? facade.getApps() : null
    }

    // Arms under the system's one rule (every joystick at rest); true when
    // the request went out.
    function armWhenJoysticksAtRest() {
        return facade ? facade.armWhenJoysticksAtRest() : false
    }
    // True when a request went out.
    function disarm() {
        if (!facade)
            return false
        facade.disarm()
        return true
    }
    function closeApp() {
        if (facade)
            facade.closeApp()
    }
    function startApp(executableName, password) {
        if (facade)
            facade.startApp(executableName, password === undefined ? "" : password)
    }

    // The notification centre's acknowledgement: the stored entry is marked
    // and the microcontroller told.
    function acknowledge(reference) {
        if (facade)
            facade.ackNotificationSlot(reference)
    }
    // A popup's "OK": the microcontroller is told; the history keeps its mark.
    function acknowledgePopup(reference) {
        if (facade)
            facade.ackNotification(reference)
    }

    property Connections facadeSignals: Connections {
        target: unit.facade
        ignoreUnknownSignals: true
        function onNewPopupNotification(message, id, reference, severity) {
            unit.notificationRaised(message, reference)
        }
        function onNewNotification(message, id, reference, severity) {
            unit.notificationRaised(message, reference)
        }
        function onRemovePopupNotification(reference) {
            unit.notificationWithdrawn(reference)
        }
    }

    Component.onCompleted: {
        if (!facade)
            console.warn("ZKUnit: no facade (context property orvaneLink): nothing is sent to the unit")
        if (!tagStore)
            console.warn("ZKUnit: no tag store (context property tags): no tag is shown")
    }
}
