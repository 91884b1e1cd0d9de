import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import "style"

// A number between `from` and `to` with arrow buttons either side. Typing
// replaces the text; when editing ends, a number becomes the value (clamped
// to from..to) and anything else (an empty text) keeps the previous value.
SpinBox {
    id: spinBox

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    value: 0
    from: 0
    to: 99
    editable: true
    width: platformTQ ? 315 : 170
    height: platformTQ ? 80 : 50
    font.family: "Titillium Web"
    font.pixelSize: platformTQ ? Style.text.size2x : Style.text.size1p5x

    validator: IntValidator {
        bottom: Math.min(spinBox.from, spinBox.to)
        top: Math.max(spinBox.from, spinBox.to)
    }

    // Read as a decimal; NaN (kept value) when the text holds no number.
    valueFromText: function (text, locale) {
        var number = parseInt(text, 10)
        if (isNaN(number))
            return spinBox.value
        return Math.max(Math.min(spinBox.from, spinBox.to),
                        Math.min(Math.max(spinBox.from, spinBox.to), number))
    }
    textFromValue: function (value, locale) {
        return String(value)
    }

    contentItem: TextInput {
        id: input
        z: 2
        text: spinBox.textFromValue(spinBox.value, spinBox.locale)
        font: spinBox.font
        color: Style.color.fontPrimary
        selectionColor: Style.color.notify
        selectedTextColor: Style.color.fontPrimary
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !spinBox.editable
        // Digits and a sign only; the range is applied when editing ends.
        validator: RegExpValidator { regExp: /-?[0-9]*/ }
        inputMethodHints: Qt.ImhDigitsOnly

        onActiveFocusChanged: if (activeFocus) clear()
        onEditingFinished: spinBox.commit()
    }

    background: Rectangle {
        x: spinBox.width / 4
        width: spinBox.width / 2
        height: spinBox.height
        color: Style.color.background
        border.width: 1
        border.color: Style.color.border
    }

    down.indicator: Rectangle {
        x: 0
        width: spinBox.width / 4
        height: spinBox.height
        radius: 5
        gradient: spinBox.down.pressed ? Style.button.gradientInverse : Style.button.gradient
        opacity: spinBox.value <= spinBox.from ? 0.5 : 1
        Image {
            anchors.centerIn: parent
            height: parent.height * 0.5
            width: height
            sourceSize.width: 96
            sourceSize.height: 96
            source: "resources/images/arrow_down.svg"
        }
    }

    up.indicator: Rectangle {
        x: spinBox.width - width
        width: spinBox.width / 4
        height: spinBox.height
        radius: 5
        gradient: spinBox.up.pressed ? Style.button.gradientInverse : Style.button.gradient
        opacity: spinBox.value >= spinBox.to ? 0.5 : 1
        Image {
            anchors.centerIn: parent
            height: parent.height * 0.5
            width: height
            sourceSize.width: 96
            sourceSize.height: 96
            source: "resources/images/arrow_up.svg"
        }
    }

    // Takes what was typed; the text shows the value again either way.
    function commit() {
        var number = parseInt(input.text, 10)
        if (!isNaN(number))
            value = valueFromText(input.text, locale)
        input.text = Qt.binding(function () {
            return spinBox.textFromValue(spinBox.value, spinBox.locale)
        })
    }
}
