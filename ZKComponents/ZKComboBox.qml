import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import "style"

// A choice from a list that opens below the box.
ComboBox {
    id: comboBox

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    model: ["Item 1", "Item 2", "Item 3"]
    width: platformTQ ? 280 : 150
    height: platformTQ ? 80 : 48
    font.family: "Titillium Web"
    font.pixelSize: platformTQ ? Style.text.size2x : Style.text.size1p5x

    background: Rectangle {
        color: Style.button.fill
        border.width: 1
        border.color: Style.color.border
        radius: Style.button.radius
    }

    contentItem: ZKText {
        leftPadding: 10
        rightPadding: comboBox.indicator.width + 10
        text: comboBox.displayText
        font: comboBox.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Image {
        x: comboBox.width - width - 10
        y: (comboBox.height - height) / 2
        width: comboBox.height * 0.4
        height: width
        sourceSize.width: 96
        sourceSize.height: 96
        source: "resources/images/arrow_down.svg"
    }

    delegate: ItemDelegate {
        width: comboBox.width
        height: comboBox.height
        highlighted: comboBox.highlightedIndex === index
        contentItem: ZKText {
            text: modelData
            font: comboBox.font
            color: Style.color.fontPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: highlighted ? Style.color.fill : Style.color.background
        }
    }

    popup: Popup {
        y: comboBox.height
        width: comboBox.width
        implicitHeight: contentItem.implicitHeight
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: comboBox.popup.visible ? comboBox.delegateModel : null
            currentIndex: comboBox.highlightedIndex
        }
        background: Rectangle {
            color: Style.color.background
            border.width: 1
            border.color: Style.color.border
        }
    }
}
