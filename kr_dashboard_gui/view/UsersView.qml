import QtQuick 2.9
import QtQuick.Controls 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"
import "../components"

// The first view when there are several users or any password: one card
// per user; a protected user logs in through the password popup.
CardView {
    id: usersView

    readonly property var users: ZKUnit.users()
    readonly property var stateTag: ZKUnit.tag("systemEventServiceState")
    property bool poweringDown: stateTag ? stateTag.value === SystemEvent.POWERING_DOWN : false
    property alias passwordPopup: passwordPopup
    property Item passwordField: passwordPopup.field
    property Item wrongPassword: passwordPopup.wrongPassword

    title: "Select User"
    gridTopMargin: 48
    encoderInert: passwordPopup.visible
    model: users ? users.size() : 0
    content.opacity: poweringDown ? 0.2 : 1
    content.visible: !(passwordPopup.visible && passwordPopup.field.visible)
    delegate: UserCard {
        width: (usersView.width - 48) / 3
        firstName: usersView.users.at(index).getFirstName()
        lastName: usersView.users.at(index).getLastName()
        userColor: usersView.users.at(index).getColor()
        passwordProtected: usersView.users.at(index).hasAnyPassword()
        indexed: index
        highlighted: index === usersView.highlightedIndex
        onSelected: usersView.selectUser(index)
    }
    onCardChosen: selectUser(index)

    function selectUser(index) {
        var user = users ? users.at(index) : null
        if (!user)
            return
        if (user.hasAnyPassword()) {
            console.log("Has Password")
            passwordPopup.open(index)
            return
        }
        users.setCurrentUser(user)
        dashboard.unlockedApps = []
        dashboard.createNewView("../view/AppView.qml")
    }

    // The names of the applications this text opens for the user; the text
    // itself goes nowhere else.
    function matchedApps(user, text) {
        var apps = ZKUnit.apps()
        var names = []
        for (var i = 0; apps && i < apps.size(); ++i) {
            var app = apps.at(i)
            if (user.isPasswordCorrect(app, text) && !user.isPasswordCorrect(app, ""))
                names.push(app.getName())
        }
        return names
    }

    function login() {
        var user = users ? users.at(passwordPopup.index) : null
        var names = user ? matchedApps(user, passwordPopup.field.text) : []
        if (names.length === 0) {
            passwordPopup.refuse()
            return
        }
        passwordPopup.accept()
        users.setCurrentUser(user)
        dashboard.unlockedApps = names
        dashboard.createNewView("../view/AppView.qml")
    }

    PasswordPopup {
        id: passwordPopup
        onSubmitted: usersView.login()
    }
}
