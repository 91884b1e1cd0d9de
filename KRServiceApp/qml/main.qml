// The service application's screen: the applications the base unit offers
// over the cable, each with its version and an install button, and the
// progress of a transfer. Installing restarts the unit.
import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2

ApplicationWindow {
    id: serviceWindow

    // Sizes and colours of this screen, in one place.
    readonly property int margin: 16
    readonly property int rowHeight: 64
    readonly property int titleSize: 28
    readonly property int textSize: 20
    readonly property color backgroundColour: "#1d2327"
    readonly property color rowColour: "#2b3338"
    readonly property color textColour: "#f2f4f5"
    readonly property color quietTextColour: "#a7b1b7"

    property var applications: []
    property bool transferring: false
    property real transferProgress: 0
    // Set when the list changed, cleared by the next frame that shows it.
    property bool listShownPending: false

    // The remote unit's own id, sent with every request for an application.
    function remoteUnitId() {
        var tag = tags ? tags.get("ru_identity") : null
        return tag ? Number(tag.getValue()) : 0
    }

    function refreshApplications() {
        applications = pairClient.getAppList("all")
        var names = []
        for (var i = 0; i < applications.length; ++i)
            names.push(applications[i].name)
        console.log("KRServiceApp: applications: " + names.join(", "))
        listShownPending = true
    }

    visible: true
    width: Screen.width < 1900 ? 800 : 1920
    height: Screen.width < 1900 ? 480 : 1080
    title: "KRServiceApp"
    color: backgroundColour

    onFrameSwapped: {
        if (listShownPending) {
            listShownPending = false
            console.log("KRServiceApp: showing " + applicationList.count + " applications")
        }
    }

    Component.onCompleted: {
        pairClient.applicationListChanged.connect(refreshApplications)
        pairClient.pairStarted.connect(function () {
            transferring = true
            transferProgress = 0
        })
        pairClient.pairProgressChanged.connect(function (progress) {
            transferProgress = progress
        })
        pairClient.pairFinished.connect(function () {
            transferring = false
        })
        refreshApplications()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: margin
        spacing: margin

        Label {
            id: titleLabel
            text: qsTr("Applications of the base unit")
            color: textColour
            font.pixelSize: titleSize
        }

        ProgressBar {
            id: transferBar
            Layout.fillWidth: true
            visible: transferring
            value: transferProgress
        }

        Label {
            id: emptyLabel
            visible: applications.length === 0
            text: qsTr("No applications offered. Is the cable to the base unit plugged in?")
            color: quietTextColour
            font.pixelSize: textSize
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        ListView {
            id: applicationList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: margin / 2
            model: applications

            delegate: Rectangle {
                id: applicationRow
                width: applicationList.width
                height: rowHeight
                color: rowColour

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: margin
                    anchors.rightMargin: margin
                    spacing: margin

                    Label {
                        id: nameLabel
                        text: modelData.name
                        color: textColour
                        font.pixelSize: textSize
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        id: versionLabel
                        text: modelData.version + "  (" + modelData.type + ")"
                        color: quietTextColour
                        font.pixelSize: textSize
                    }
                    Button {
                        id: installButton
                        text: qsTr("Install")
                        font.pixelSize: textSize
                        enabled: !transferring
                        onClicked: pairClient.pairApp(modelData.pairAppPath, remoteUnitId())
                    }
                }
            }
        }
    }
}
