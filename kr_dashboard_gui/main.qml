import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The dashboard's root document: the operator picks a user, then one of that
// user's applications, which the launcher starts in the dashboard's place.
ZKApplication {
    id: dashboard

    // The applications the last login's text opened, by name (never the
    // text itself): another protected one asks for its own password.
    property var unlockedApps: []

    visible: true
    width: 1024
    height: 768
    minimumWidth: 1024
    maximumWidth: 1024
    minimumHeight: 768
    maximumHeight: 768
    // Its own KR20, which Style then follows; binding the theme's colours
    // back to Style's would bind them to themselves.
    theme: KR20 {}
    // The library's status header, as wide as this fixed window on any screen.
    header: ZKDashBoardHeader {
        width: dashboard.width
    }
    initialViewURL: checkUsers()

    function users() {
        return ZKUnit.users()
    }

    function checkAllUsersForPassword() {
        var store = users()
        for (var i = 0; store && i < store.size(); ++i) {
            if (store.at(i).hasAnyPassword())
                return true
        }
        return false
    }

    function checkUsers() {
        var store = users()
        if (!store)
            return "../view/UsersView.qml"
        if (store.size() <= 1 && !checkAllUsersForPassword()) {
            // An empty store opens the application view with no cards.
            if (store.size() === 1)
                store.setCurrentUser(store.at(0))
            return "../view/AppView.qml"
        }
        return "../view/UsersView.qml"
    }

    function createNewView(ObjName) {
        if (currentGeneratedView) {
            currentGeneratedView.destroy()
            currentGeneratedView = undefined
        }
        var component = Qt.createComponent(Qt.resolvedUrl(ObjName))
        var finish = function () {
            if (component.status === Component.Ready)
                currentGeneratedView = component.createObject(dashboard.contentItem)
            else if (component.status === Component.Error)
                console.log("ERROR could not create component in kr_dashboard_gui main.qml")
        }
        if (component.status === Component.Loading)
            component.statusChanged.connect(finish)
        else
            finish()
    }
}
