import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A process value on the circular gauge, with its label, unit and range taken
// from its tag. Without a tag object (no tag, or a name the store does not
// hold) it shows 0 with its own label and unit.
ZKGaugeBase {
    id: gauge

    property int decimals: 0
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int textSize: platformTQ ? Style.text.size1p5x : Style.text.baseSize
    property string unit: "units"
    property string label: "ZKGauge"
    property string tag: "ZK_DEBUG_TAG"
    property alias tagCheck: gaugeTagCheck
    property bool debugMode: false
    property var tagObject: null
    readonly property alias validDataCheck: dataCheck

    width: platformTQ ? 350 : 250
    height: platformTQ ? 350 : 250
    radius: 125
    lineWidth: 20
    maximumAngle: 180
    gaugeRotation: 120
    minValue: 0
    maxValue: 1
    splitPoint: 0
    lowAlarm: 0
    lowWarning: 0
    highWarning: 0
    highAlarm: 0

    value: tagObject ? numberOf(tagObject.value) : 0
    color: state === "ALARM" ? Style.color.alarm
         : state === "WARNING" ? Style.color.warning : Style.color.normal

    Behavior on value { NumberAnimation { duration: 150 } }
    Behavior on color { ColorAnimation { duration: 150 } }

    function numberOf(v) {
        var n = Number(v)
        return isFinite(n) ? n : 0
    }

    function takeTag() {
        var t = gaugeTagCheck.tagObject
        if (t) {
            label = t.getLabel()
            unit = t.getUnitLabel()
            minValue = t.getMinimumValue()
            maxValue = t.getMaximumValue()
            lowAlarm = t.getMinimumAlarmValue()
            lowWarning = t.getMinimumWarningValue()
            highWarning = t.getMaximumWarningValue()
            highAlarm = t.getMaximumAlarmValue()
        }
        tagObject = t
    }

    ZKText {
        id: valueText
        x: gauge.width / 2 - 25 - width / 2
        y: gauge.height / 2 - height / 2
        text: gauge.value.toFixed(gauge.decimals)
        font.pixelSize: gauge.textSize * 6.5
    }

    ZKText {
        id: unitText
        anchors.left: valueText.right
        anchors.baseline: valueText.baseline
        text: gauge.unit
        color: Style.color.fontSecondary
        font.pixelSize: gauge.textSize * 2
    }

    ZKText {
        id: labelText
        anchors.horizontalCenter: parent.horizontalCenter
        y: valueText.y + valueText.baselineOffset + 5
        text: gauge.label.toUpperCase()
        color: Style.color.fontPrimary50
        font.pixelSize: gauge.textSize * 2
    }

    ZKText {
        id: minimumText
        readonly property real angle: gauge.gaugeRotation * Math.PI / 180
        x: gauge.width / 2 + (gauge.radius + width) * Math.cos(angle) - width / 2
        y: gauge.height / 2 + (gauge.radius + height) * Math.sin(angle) - height / 2
        text: gauge.minValue
        color: Style.color.fontPrimary50
        font.pixelSize: gauge.textSize
    }

    ZKText {
        id: maximumText
        readonly property real angle: (gauge.gaugeRotation + gauge.maximumAngle) * Math.PI / 180
        x: gauge.width / 2 + (gauge.radius + width) * Math.cos(angle) - width / 2
        y: gauge.height / 2 + (gauge.radius + height) * Math.sin(angle) - height / 2
        text: gauge.maxValue
        color: Style.color.fontPrimary50
        font.pixelSize: gauge.textSize
    }

    ZKTagCheck {
        id: gaugeTagCheck
        tag: gauge.tag
        debugMode: gauge.debugMode
        onTagObjectChanged: gauge.takeTag()
    }

    ZKValidDataCheck {
        id: dataCheck
        debugMode: gauge.debugMode
    }

    Component.onCompleted: takeTag()
}
