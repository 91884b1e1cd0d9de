import QtQuick 2.9
import QtQuick.Controls 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"
import "../components"

// The current user's applications; choosing one asks the launcher to start it.
CardView {
    id: appView

    readonly property var users: ZKUnit.users()
    readonly property var user: users ? users.getCurrentUser() : null
    readonly property var userApps: user ? user.getApps() : null
    readonly property var stateTag: ZKUnit.tag("systemEventServiceState")
    property bool poweringDown: stateTag ? stateTag.value === SystemEvent.POWERING_DOWN : false
    property alias passwordPopup: passwordPopup
    property Item passwordField: passwordPopup.field
    property Item wrongPassword: passwordPopup.wrongPassword
    property alias backButton: backButton
    // The application waiting for its own password.
    property var pendingApp: null

    title: "Select Application"
    highlightAtStart: true
    encoderInert: passwordPopup.visible
    model: userApps ? userApps.size() : 0
    content.opacity: poweringDown ? 0.2 : 1
    delegate: ControlAppCard {
        readonly property var app: appView.userApps.at(index)
        width: (appView.width - 48) / 3
        appName: app.getName()
        executableName: app.getExecutableName()
        iconPath: app.getIconPath()
        appversion: "Version " + versionCheck.getVersionByName(app.getName())
        state: appView.startsItself(app) ? "COM" : "NO-COM"
        highlighted: index === appView.highlightedIndex
        onSelected: appView.selectCard(index)
    }
    onCardChosen: selectCard(index)

    // The launcher starts the first application of an executable name; a
    // card whose application is another one would start the wrong program.
    function startsItself(app) {
        var apps = ZKUnit.apps()
        for (var i = 0; apps && i < apps.size(); ++i) {
            var other = apps.at(i)
            if (other.getExecutableName() === app.getExecutableName()) {
                if (other.getDirectory() === app.getDirectory())
                    return true
                console.warn("kr_dashboard_gui: " + app.getName() + " shares the executable name "
                             + app.getExecutableName() + " with " + other.getName()
                             + " and cannot be started")
                return false
            }
        }
        return false
    }

    function selectCard(index) {
        var c = card(index)
        if (!c || c.state === "NO-COM")
            return
        var app = userApps.at(index)
        if (user && user.hasPassword(app) && !user.isPasswordCorrect(app, "")
                && dashboard.unlockedApps.indexOf(app.getName()) < 0) {
            pendingApp = app
            passwordPopup.open(index)
            return
        }
        ZKUnit.startApp(c.executableName)
    }

    function submitPassword() {
        var app = pendingApp
        var accepted = app && user.isPasswordCorrect(app, passwordPopup.field.text)
        if (!accepted) {
            passwordPopup.refuse()
            return
        }
        passwordPopup.accept()
        pendingApp = null
        ZKUnit.startApp(app.getExecutableName())
    }

    Component.onCompleted: {
        if (cards.count > 0)
            console.log("possion: " + currentPos)
    }

    ZKButton {
        id: backButton
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        label: "Back"
        opacity: appView.poweringDown ? 0.2 : 1
        onReleased: {
            if (appView.users)
                appView.users.setCurrentUser(null)
            dashboard.unlockedApps = []
            dashboard.createNewView("../view/UsersView.qml")
        }
    }

    PasswordPopup {
        id: passwordPopup
        onSubmitted: appView.submitPassword()
        onClosed: appView.pendingApp = null
    }
}
