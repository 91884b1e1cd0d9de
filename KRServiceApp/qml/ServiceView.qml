import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import Zelkora.Pair.Client 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The service view: the applications the base unit offers over the cable,
// each installed after a confirmation, the course of the installation, its
// failure in words until dismissed, or the restart that ends it; and the way
// back to the dashboard whenever no installation runs. Touch and the encoder
// (turn to choose, press to act) reach everything.
Item {
    id: view

    // "list": choosing; "confirm": an install asks first; "transfer": the
    // installation runs; "failed": its failure is shown; "restarting": it
    // succeeded and the unit goes down.
    property string screenState: "list"
    property var applications: []
    // The application being installed, copied from the list, which the
    // pairing client replaces every 1.5 s.
    property var pending: null
    property real progress: 0
    property int failure: 0
    property string failureDetail: ""
    // The encoder's choice: a card, then the close item (list); Install, then
    // Cancel (confirm); the failure's OK.
    property int focusIndex: 0
    property string listedNames

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property int margin: platformTQ ? 40 : 20
    readonly property bool busy: screenState === "transfer" || screenState === "restarting"
    readonly property string pendingTitle: pending ? pending.name + " " + pending.version : ""
    readonly property var header: ApplicationWindow.header
    // The header's labels hang below it, over this view's top.
    readonly property real headerOverhang: header && header.armState ? header.armState.height : 0

    readonly property alias list: list
    readonly property alias closeItem: closeItem
    readonly property alias confirmPopup: confirmPopup
    readonly property alias cancelButton: cancelButton
    readonly property alias failurePopup: failurePopup
    readonly property alias transferPanel: transferPanel
    readonly property alias restartingPanel: restartingPanel
    readonly property alias emptyText: emptyText

    function card(index) {
        return list.itemAtIndex(index)
    }

    // The remote unit's own id, sent with every request for an application.
    function remoteUnitId() {
        var tag = ZKUnit.tag("ru_identity")
        return tag ? Number(tag.value) : 0
    }

    function refreshApplications() {
        applications = pairClient.getAppList("all")
        focusIndex = Math.min(focusIndex, Math.max(0, focusCount() - 1))
        var names = applications.map(function (app) { return app.name }).join(", ")
        // Told in the program's log when it changes, not at every poll.
        if (names !== listedNames)
            console.log("KRServiceApp: applications: " + names)
        listedNames = names
    }

    // What a failure of the pairing client means to the technician.
    function failureText(kind) {
        switch (kind) {
        case PairFailure.NoCableAddress:
            return "The cable interface has no address. Check the cable to the base unit."
        case PairFailure.NotConnected:
            return "There is no connection to the base unit. Check that it is switched on and the cable is plugged in."
        case PairFailure.ConnectionLost:
            return "The connection to the base unit was lost during the transfer."
        case PairFailure.AnswerRefused:
            return "The base unit's answer could not be read."
        case PairFailure.WrongChecksum:
            return "The application arrived damaged: its checksum is wrong."
        case PairFailure.FileNameRefused:
            return "The base unit named a folder that cannot be installed."
        case PairFailure.EntryRefused:
            return "The application holds an entry that cannot be installed."
        case PairFailure.NoSpace:
            return "There is no space left on the unit."
        case PairFailure.UnpackFailed:
            return "The application could not be unpacked."
        case PairFailure.InstallFailed:
            return "The application could not be installed."
        case PairFailure.RebootFailed:
            return "The unit could not be restarted into the application."
        }
        return "The application was not installed."
    }

    function focusCount() {
        if (screenState === "list")
            return applications.length + 1
        if (screenState === "confirm")
            return 2
        if (screenState === "failed")
            return 1
        return 0
    }

    function askToInstall(index) {
        var app = applications[index]
        if (screenState !== "list" || !app)
            return
        pending = { name: app.name, version: app.version, type: app.type,
                    pairAppPath: app.pairAppPath }
        // Cancel is chosen first: a second press of the switch never
        // restarts the unit by itself.
        focusIndex = 1
        screenState = "confirm"
    }

    function confirmInstall() {
        if (screenState !== "confirm")
            return
        progress = 0
        transferPanel.prepare(pendingTitle)
        screenState = "transfer"
        // A failure may be told before this returns.
        pairClient.pairApp(pending.pairAppPath, remoteUnitId())
    }

    function backToList() {
        focusIndex = 0
        screenState = "list"
    }

    function turnEncoder(steps) {
        var count = focusCount()
        if (count === 0 || StackView.status !== StackView.Active)
            return
        focusIndex = Math.max(0, Math.min(count - 1, focusIndex + steps))
        if (screenState === "list" && focusIndex < applications.length)
            list.positionViewAtIndex(focusIndex, ListView.Contain)
    }

    function pressEncoder() {
        if (StackView.status !== StackView.Active)
            return
        if (screenState === "list") {
            if (focusIndex < applications.length)
                askToInstall(focusIndex)
            else
                closeItem.triggered()
        } else if (screenState === "confirm") {
            if (focusIndex === 0)
                confirmInstall()
            else
                backToList()
        } else if (screenState === "failed") {
            backToList()
        }
    }

    Component.onCompleted: refreshApplications()

    Connections {
        target: pairClient
        function onApplicationListChanged() { view.refreshApplications() }
        function onPairAppProgressChanged(share) {
            if (view.screenState === "transfer")
                view.progress = share
        }
        function onPairFailed(kind, detail) {
            if (view.screenState !== "transfer")
                return
            view.failure = kind
            view.failureDetail = detail
            view.focusIndex = 0
            view.screenState = "failed"
        }
        function onPairRebootStarted() {
            if (view.screenState === "transfer")
                view.screenState = "restarting"
        }
    }

    Connections {
        target: typeof encoderAPI !== "undefined" ? encoderAPI : null
        function onEncoderValueChanged(value) { view.turnEncoder(value) }
        function onEncoderSwitchChanged(value) { view.pressEncoder() }
    }

    ZKLabelHeader {
        id: title
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: view.margin
        anchors.rightMargin: view.margin
        anchors.topMargin: view.headerOverhang + view.margin
        visible: view.screenState !== "restarting"
        label: view.busy ? "Installing from the base unit" : "Applications of the base unit"
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: footer.top
        anchors.margins: view.margin
        visible: !view.busy
        clip: true
        spacing: view.platformTQ ? 16 : 10
        // Room for the focus frame around the first and last card.
        topMargin: 6
        bottomMargin: 6
        model: view.applications
        delegate: ApplicationCard {
            x: 6
            width: list.width - 12
            name: modelData.name
            version: modelData.version
            type: modelData.type
            focused: view.screenState === "list" && view.focusIndex === index
            onInstallRequested: view.askToInstall(index)
        }
    }

    ZKText {
        id: emptyText
        anchors.left: list.left
        anchors.right: list.right
        anchors.top: list.top
        visible: !view.busy && view.applications.length === 0
        text: "No applications offered. Is the cable to the base unit plugged in?"
        wrapMode: Text.WordWrap
        color: Style.color.fontPrimary50
        font.pixelSize: view.platformTQ ? Style.text.size2x : Style.text.size1p5x
    }

    TransferPanel {
        id: transferPanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: view.margin
        // In the middle of the room the list leaves.
        y: title.y + title.height + (footer.y - title.y - title.height - height) / 2
        visible: view.screenState === "transfer"
        title: "Installing " + view.pendingTitle
        progress: view.progress
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: view.margin
        height: closeItem.height

        Item {
            width: view.platformTQ ? 320 : 200
            height: closeItem.height
            // Not offered while an installation runs.
            visible: !view.busy

            ZKCloseAppItem {
                id: closeItem
                border.width: 1
                border.color: Style.color.border
            }
            FocusFrame {
                shown: view.screenState === "list" && view.focusIndex === view.applications.length
            }
        }

        ZKText {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: view.screenState === "list"
            text: "Turn the encoder to choose, press it to act"
            color: Style.color.fontPrimary25
            font.pixelSize: view.platformTQ ? Style.text.size2x : Style.text.size1p25x
        }
    }

    // Over all of the view below the header's labels: nothing is offered
    // any more while the unit goes down.
    Rectangle {
        id: restartingPanel
        anchors.fill: parent
        anchors.topMargin: view.headerOverhang
        visible: view.screenState === "restarting"
        color: Style.color.background
        opacity: 0.95

        MouseArea {
            anchors.fill: parent
        }

        Column {
            anchors.centerIn: parent
            spacing: view.margin

            ZKText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Restarting..."
                font.pixelSize: view.platformTQ ? Style.text.size6p5x : Style.text.size3x * 1.5
            }
            ZKText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.pendingTitle + " is installed. The unit restarts into it now."
                color: Style.color.fontPrimary50
                font.pixelSize: view.platformTQ ? Style.text.size2x : Style.text.size1p5x
            }
        }
    }

    ZKPopup {
        id: confirmPopup
        visible: view.screenState === "confirm"
        headerText: "Install application"
        description: view.pending
                     ? "Install " + view.pendingTitle + " (" + view.pending.type
                       + ") from the base unit?\nThe unit restarts when the install succeeds."
                     : ""
        buttonLabel: "Install"
        button.anchors.horizontalCenterOffset: -(button.width + cancelButton.width) / 2 - margins / 2

        Connections {
            target: confirmPopup.button
            function onReleased() { view.confirmInstall() }
        }

        // Beside the popup's own button, in its panel.
        ZKButton {
            id: cancelButton
            parent: confirmPopup.panel
            x: confirmPopup.button.x + confirmPopup.button.width + confirmPopup.margins
            y: confirmPopup.button.y
            label: "Cancel"
            onReleased: view.backToList()

            FocusFrame {
                shown: view.focusIndex === 1
            }
        }
        FocusFrame {
            parent: confirmPopup.button
            shown: view.focusIndex === 0
        }
    }

    ZKPopup {
        id: failurePopup
        visible: view.screenState === "failed"
        headerText: view.failure === PairFailure.RebootFailed ? "Restart failed" : "Installation failed"
        description: view.failureText(view.failure)
                     + (view.failureDetail !== "" ? "\n\nDetails: " + view.failureDetail : "")
        buttonLabel: "OK"
        panel.color: Style.color.alarm

        Connections {
            target: failurePopup.button
            function onReleased() { view.backToList() }
        }

        FocusFrame {
            parent: failurePopup.button
            shown: view.screenState === "failed"
        }
    }
}
