import QtQuick 2.9

// Holds one menu at a time: `setMenu` makes another current and opens it.
Item {
    id: container

    property var initialMenu: null
    property var currentMenu: initialMenu

    width: initialMenu ? initialMenu.width : 0
    height: initialMenu ? initialMenu.height : 0

    function setMenu(newMenu) {
        currentMenu = newMenu
        if (newMenu)
            newMenu.open()
    }

    function getMenu() {
        return currentMenu
    }
}
