import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A process value as a horizontal bar against its range, coloured by the
// thresholds like the gauge. A value outside the range is shown as the
// minimum (and logged as an error), coloured by its own side of the range;
// an empty range shows an empty bar.
Item {
    id: progressBar

    property real value: tagObject ? numberOf(tagObject.value) : 0
    property real minValue: 0
    property real maxValue: 1
    property real lowAlarm: 0
    property real lowWarning: 0
    property real highWarning: 0
    property real highAlarm: 0
    property int decimals: 0
    property int textSize: Style.text.baseSize
    property color color: state === "ALARM" ? Style.color.alarm
                        : state === "WARNING" ? Style.color.warning : Style.color.normal
    property string label: "ZKProgressBar"
    property string unit: "unit"
    property string tag: "ZK_DEBUG_TAG"
    property alias tagCheck: barTagCheck
    property var tagObject: null
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    // The value drawn: the minimum while the value is outside the range.
    readonly property real shownValue: inRange(value) ? value : minValue
    // The bar's share of the track, 0 for an empty range.
    readonly property real fraction: {
        var span = maxValue - minValue
        if (!(span > 0))
            return 0
        return Math.max(0, Math.min(1, (shownValue - minValue) / span))
    }
    property alias track: track
    property alias bar: bar

    width: platformTQ ? 470 : 250
    height: platformTQ ? 83 : 50

    states: [
        State { name: "NORMAL" },
        State { name: "WARNING" },
        State { name: "ALARM" }
    ]
    // The reading itself: one far beyond the range is coloured as beyond it,
    // not as the minimum that the bar then shows.
    state: classify(value, lowAlarm, lowWarning, highWarning, highAlarm)

    function numberOf(v) {
        var n = Number(v)
        return isFinite(n) ? n : 0
    }

    function inRange(v) {
        return v >= minValue && v <= maxValue
    }

    function classify(v, la, lw, hw, ha) {
        if (la === 0 && lw === 0 && hw === 0 && ha === 0)
            return ""
        if (v <= la || v >= ha)
            return "ALARM"
        if (v <= lw || v >= hw)
            return "WARNING"
        return "NORMAL"
    }

    onValueChanged: if (!inRange(value)) console.error("ZKProgressBar: 'value' out of range!")

    function takeTag() {
        var t = barTagCheck.tagObject
        if (t) {
            label = t.getLabel()
            unit = t.getUnitLabel()
            minValue = t.getMinimumValue()
            maxValue = t.getMaximumValue()
            lowAlarm = t.getMinimumAlarmValue()
            lowWarning = t.getMinimumWarningValue()
            highWarning = t.getMaximumWarningValue()
            highAlarm = t.getMaximumAlarmValue()
        } else {
            label = "N/A"
            unit = "N/A"
            minValue = 0
            maxValue = 1
            lowAlarm = 0
            lowWarning = 0
            highWarning = 0
            highAlarm = 0
        }
        tagObject = t
    }

    Rectangle {
        id: track
        width: progressBar.width * 0.65
        height: progressBar.height / 5
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        color: Style.color.backgroundSecondary
        opacity: 0.2
    }

    Rectangle {
        id: bar
        x: track.x
        y: track.y
        height: track.height
        width: track.width * progressBar.fraction
        color: progressBar.color
        Behavior on width { NumberAnimation { duration: 150 } }
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    ZKText {
        id: unitText
        anchors.right: track.left
        anchors.rightMargin: 5
        anchors.baseline: valueText.baseline
        text: progressBar.unit
        color: Style.color.fontSecondary
        font.pixelSize: progressBar.textSize * 1.25
    }

    ZKText {
        id: valueText
        anchors.right: unitText.left
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        text: progressBar.shownValue.toFixed(progressBar.decimals)
        font.pixelSize: progressBar.textSize * 3
    }

    ZKText {
        anchors.left: track.left
        anchors.top: track.bottom
        text: progressBar.minValue
        color: Style.color.fontPrimary50
        font.pixelSize: progressBar.textSize
    }

    ZKText {
        anchors.right: track.right
        anchors.top: track.bottom
        text: progressBar.maxValue
        color: Style.color.fontPrimary50
        font.pixelSize: progressBar.textSize
    }

    ZKText {
        anchors.right: parent.right
        anchors.top: parent.top
        text: progressBar.label.toUpperCase()
        color: Style.color.fontPrimary50
        opacity: 0.5
        font.pixelSize: progressBar.textSize * 1.25
    }

    ZKTagCheck {
        id: barTagCheck
        tag: progressBar.tag
        onTagObjectChanged: progressBar.takeTag()
    }

    Component.onCompleted: takeTag()
}
