import QtQuick 2.9
import "style"

// A row of `ZKTabButton`s after a dim title; exactly the current button is
// active, and a click on a button makes it current.
Row {
    id: tabBar

    property string title: "Title"
    property Item currentActiveButton: ZKTabButton { visible: false }

    spacing: 10

    property var connectedButtons: []

    ZKText {
        id: titleText
        text: tabBar.title
        color: Style.color.fontPrimary25
        font.pixelSize: Style.text.size1p5x
        anchors.verticalCenter: parent.verticalCenter
    }

    onCurrentActiveButtonChanged: if (currentActiveButton) currentActiveButton.active = true

    // Every tab button put into the bar answers its own click.
    onChildrenChanged: {
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (child === titleText || child.triggered === undefined
                    || connectedButtons.indexOf(child) >= 0)
                continue
            connectedButtons.push(child)
            child.triggered.connect(tabBar.select.bind(tabBar, child))
        }
    }

    function select(button) {
        if (currentActiveButton && currentActiveButton !== button)
            currentActiveButton.active = false
        currentActiveButton = button
        button.active = true
    }
}
