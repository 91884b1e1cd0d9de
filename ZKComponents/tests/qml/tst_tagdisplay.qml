import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The tag-bound components against a plain tag store: the tag check table,
// the stale-data panel, the gauge and the progress bar with their states,
// the IO label's corners, the diode, and names the store does not hold.
Rectangle {
    id: root
    width: 1200
    height: 900
    color: Style.color.background

    readonly property bool tq: Screen.width >= 1900

    Component {
        id: checkHolder
        Item {
            x: 300; y: 200; width: 200; height: 100
            property alias check: check
            property alias tagName: check.tag
            property alias debugMode: check.debugMode
            property alias blankTagAllowed: check.blankTagAllowed
            property alias position: check.position
            ZKTagCheck { id: check }
        }
    }
    Component {
        id: validHolder
        Item {
            x: 20; y: 20; width: 300; height: 200
            property alias check: check
            property alias dataValidTagName: check.dataValidTagName
            property alias debugMode: check.debugMode
            ZKValidDataCheck { id: check }
        }
    }
    Component { id: gaugeComponent; ZKGauge { x: 60; y: 40 } }
    Component { id: barComponent; ZKProgressBar { x: 20; y: 20 } }
    Component { id: ioLabelComponent; ZKIOLabel { x: 20; y: 20 } }
    Component { id: fieldbusComponent; ZKFieldbusLabel { x: 20; y: 20 } }
    Component { id: diodeComponent; ZKDiode { x: 20; y: 20 } }
    Component { id: sectionComponent; ZKEngineeringFieldSection { x: 20; y: 20 } }
    Component { id: fieldComponent; ZKEngineeringField { x: 0; y: 20 } }
    Component { id: outputComponent; ZKTagValueOutput { x: 20; y: 20; borderColor: Style.color.border } }

    TestCase {
        name: "TagDisplay"
        when: windowShown

        property var states: null

        function initTestCase() {
            // The facade adds this tag itself; the gauges would be stale
            // without it.
            testTags.add("tagDataValid", { value: true })
            testTags.add("zk_gauge_wide", { label: "Slew", unit: "deg", min: -1000, max: 1000 })
            states = testTags.add("zk_states", { label: "Oil temperature", unit: "°C", min: 0,
                                                 max: 100, lowAlarm: 10, lowWarning: 20,
                                                 highWarning: 80, highAlarm: 90, value: 50 })
            testTags.add("zk_empty_range", { label: "Empty", unit: "x", min: 0, max: 0, value: 0 })
            // Bands reaching beyond the range: the range's minimum reads
            // normal, a reading past either end does not.
            testTags.add("zk_wide_bands", { label: "Boom load", unit: "t", min: 0, max: 100,
                                            lowAlarm: -20, lowWarning: -10, highWarning: 60,
                                            highAlarm: 110, value: 50 })
            testTags.add("zk_data_valid", { value: true })
            testTags.add("zk_diode", { value: 0 })
            testTags.add("zk_text", { value: "Boom up" })
        }

        function test_tagCheck_data() {
            var rows = []
            var names = [ { n: "empty", v: "" }, { n: "debug tag", v: "ZK_DEBUG_TAG" },
                          { n: "known", v: "hydraulic_pressure" },
                          { n: "misspelt", v: "hydraulic_presure" } ]
            for (var d = 0; d < 2; ++d) {
                for (var b = 0; b < 2; ++b) {
                    for (var i = 0; i < names.length; ++i) {
                        var debug = d === 1, blank = b === 1, name = names[i].v
                        var passes = (blank && name === "") || name === "ZK_DEBUG_TAG" || !debug
                                || (name !== "" && name !== "hydraulic_presure")
                        var shown = !passes || (!blank && name === "")
                        rows.push({
                            tag: (debug ? "debug" : "normal") + ", " + (blank ? "blank allowed" : "no blank")
                                 + ", " + names[i].n,
                            debugMode: debug, blank: blank, name: name,
                            visible: shown,
                            hasValidTag: passes && !blank && name !== "ZK_DEBUG_TAG",
                            tagObject: passes && !blank && name === "hydraulic_pressure",
                            errorLine: debug && !blank && name === ""
                        })
                    }
                }
            }
            return rows
        }

        function test_tagCheck(data) {
            if (data.errorLine)
                testLog.expectErrorMatching("^[A-Za-z_0-9]+\\(0x[0-9a-f]+\\) component has no tag property$")
            var holder = createTemporaryObject(checkHolder, root, {
                debugMode: data.debugMode, blankTagAllowed: data.blank, tagName: data.name })
            var check = holder.check
            compare(check.visible, data.visible, "visible")
            compare(check.hasValidTag, data.hasValidTag, "hasValidTag")
            compare(check.tagObject !== null, data.tagObject, "tag object")
            if (data.visible && data.debugMode && data.name === "")
                screenshots.save(holder.check, "tagcheck-failed")
        }

        function test_tagCheckFollowsNameChanges() {
            var holder = createTemporaryObject(checkHolder, root, {
                debugMode: true, tagName: "hydraulic_pressure" })
            var check = holder.check
            verify(!check.visible)
            holder.tagName = "no_such_tag"
            verify(check.visible)
            verify(!check.hasValidTag)
            holder.tagName = "boom_angle"
            verify(!check.visible)
            verify(check.hasValidTag)
            compare(check.tagObject.getLabel(), "Boom angle")
        }

        function test_tagCheckPlacement_data() {
            return [
                { tag: "bottom", position: ZKStyleEnums.ZKAlignBottom, x: "centre", y: 105 },
                { tag: "top", position: ZKStyleEnums.ZKAlignTop, x: "centre", y: "above" },
                { tag: "left", position: ZKStyleEnums.ZKAlignLeft, x: "left", y: "middle" },
                { tag: "right", position: ZKStyleEnums.ZKAlignRight, x: 205, y: "middle" },
                { tag: "centre", position: ZKStyleEnums.ZKAlignCenter, x: "centre", y: "middle" },
                { tag: "other", position: 17, x: "centre", y: "middle" }
            ]
        }

        function test_tagCheckPlacement(data) {
            var holder = createTemporaryObject(checkHolder, root, {
                position: data.position, tagName: "hydraulic_pressure" })
            var c = holder.check
            var x = data.x === "centre" ? (200 - c.width) / 2 : data.x === "left" ? -c.width - 5 : data.x
            var y = data.y === "middle" ? (100 - c.height) / 2 : data.y === "above" ? -c.height - 5 : data.y
            compare(c.x, x)
            compare(c.y, y)
        }

        function test_staleDataPanel() {
            var valid = tags.get("zk_data_valid")
            valid.value = true
            var holder = createTemporaryObject(validHolder, root, { dataValidTagName: "zk_data_valid" })
            verify(!holder.check.panelVisible)
            valid.value = false
            verify(holder.check.panelVisible)
            waitForRendering(holder)
            screenshots.save(holder, "stale-data")
            valid.value = true
            verify(!holder.check.panelVisible)
            holder.debugMode = true
            valid.value = false
            verify(!holder.check.panelVisible, "never in debug mode")
            valid.value = true
        }

        function test_staleDataPanelWhenTheTagIsMissing() {
            var holder = createTemporaryObject(validHolder, root, { dataValidTagName: "zk_no_such_tag" })
            verify(holder.check.panelVisible)
            var debug = createTemporaryObject(validHolder, root, { dataValidTagName: "zk_no_such_tag",
                                                                   debugMode: true })
            verify(!debug.check.panelVisible)
        }

        function test_gaugeStaleWithTagDataValid() {
            var g = createTemporaryObject(gaugeComponent, root, { tag: "zk_states" })
            var valid = tags.get("tagDataValid")
            verify(!g.validDataCheck.panelVisible)
            valid.value = false
            verify(g.validDataCheck.panelVisible)
            waitForRendering(g)
            screenshots.save(g, "gauge-stale")
            valid.value = true
            verify(!g.validDataCheck.panelVisible)
        }

        function bandPoint(gauge, degrees) {
            var a = (degrees + gauge.gaugeRotation) * Math.PI / 180
            var r = gauge.radius - gauge.lineWidth / 2
            return { x: Math.round(gauge.width / 2 + Math.cos(a) * r),
                     y: Math.round(gauge.height / 2 + Math.sin(a) * r) }
        }

        function isColour(actual, expected) {
            var tolerance = 4 / 255
            return Math.abs(actual.r - expected.r) <= tolerance
                && Math.abs(actual.g - expected.g) <= tolerance
                && Math.abs(actual.b - expected.b) <= tolerance
        }

        function test_gaugeGrowsFromTheMiddle_data() {
            return [
                { tag: "positive", value: 500, arc: [100, 125], band: [10, 60, 170] },
                { tag: "negative", value: -500, arc: [55, 80], band: [10, 100, 170] }
            ]
        }

        function test_gaugeGrowsFromTheMiddle(data) {
            var wide = tags.get("zk_gauge_wide")
            wide.value = 0
            var g = createTemporaryObject(gaugeComponent, root, { tag: "zk_gauge_wide" })
            compare(g.minValue, -1000)
            compare(g.maxValue, 1000)
            compare(g.label, "Slew")
            wide.value = data.value
            tryCompare(g, "value", data.value)
            waitForRendering(g)
            var image = grabImage(g)
            for (var i = 0; i < data.arc.length; ++i) {
                var p = bandPoint(g, data.arc[i])
                verify(isColour(image.pixel(p.x, p.y), g.color), data.arc[i] + " degrees on the arc")
            }
            for (var j = 0; j < data.band.length; ++j) {
                var q = bandPoint(g, data.band[j])
                verify(!isColour(image.pixel(q.x, q.y), g.color), data.band[j] + " degrees off the arc")
            }
            screenshots.save(g, "gauge-middle-" + data.tag)
        }

        function test_gaugeAndBarStates_data() {
            return [
                { tag: "NORMAL", value: 50, colour: "normal" },
                { tag: "WARNING", value: 85, colour: "warning" },
                { tag: "ALARM", value: 95, colour: "alarm" },
                { tag: "low WARNING", value: 15, colour: "warning" },
                { tag: "low ALARM", value: 5, colour: "alarm" }
            ]
        }

        function test_gaugeAndBarStates(data) {
            states.value = data.value
            var g = createTemporaryObject(gaugeComponent, root, { tag: "zk_states", decimals: 1 })
            var b = createTemporaryObject(barComponent, root, { tag: "zk_states", y: 460 })
            var state = data.tag.replace("low ", "")
            tryCompare(g, "state", state)
            compare(b.state, state)
            tryCompare(g, "color", Style.color[data.colour])
            tryCompare(b.bar, "color", Style.color[data.colour])
            compare(g.label, "Oil temperature")
            compare(b.label, "Oil temperature")
            compare(b.unit, "°C")
            tryCompare(b.bar, "width", b.track.width * data.value / 100)
            waitForRendering(root)
            if (data.tag.indexOf("low") < 0) {
                screenshots.save(g, "zkgauge-" + state)
                screenshots.save(b, "progressbar-" + state)
            }
        }

        function test_progressBarOutOfRangeAndBack() {
            states.value = 50
            var b = createTemporaryObject(barComponent, root, { tag: "zk_states" })
            tryCompare(b.bar, "width", b.track.width / 2)
            testLog.expectError("ZKProgressBar: 'value' out of range!")
            states.value = 150
            compare(b.value, 150)
            compare(b.shownValue, 0)
            tryCompare(b.bar, "width", 0)
            states.value = 60
            compare(b.shownValue, 60)
            tryCompare(b.bar, "width", b.track.width * 0.6)
        }

        // Shown as the minimum, but coloured by the reading's own side.
        function test_progressBarOutOfRangeColour_data() {
            return [
                { tag: "above, in the high warning band", value: 105, state: "WARNING",
                  colour: "warning" },
                { tag: "above, in the high alarm band", value: 150, state: "ALARM", colour: "alarm" },
                { tag: "below, in the low warning band", value: -15, state: "WARNING",
                  colour: "warning" },
                { tag: "below, in the low alarm band", value: -30, state: "ALARM", colour: "alarm" },
                { tag: "inside, at the minimum", value: 0, state: "NORMAL", colour: "normal" }
            ]
        }

        function test_progressBarOutOfRangeColour(data) {
            var bands = tags.get("zk_wide_bands")
            bands.value = 50
            var b = createTemporaryObject(barComponent, root, { tag: "zk_wide_bands" })
            compare(b.state, "NORMAL")
            if (data.value < 0 || data.value > 100)
                testLog.expectError("ZKProgressBar: 'value' out of range!")
            bands.value = data.value
            compare(b.shownValue, 0)
            compare(b.state, data.state)
            verify(Qt.colorEqual(b.color, Style.color[data.colour]), "colour " + b.color)
            tryCompare(b.bar, "color", Style.color[data.colour])
            bands.value = 50
        }

        function test_progressBarEmptyRange() {
            var b = createTemporaryObject(barComponent, root, { tag: "zk_empty_range" })
            compare(b.minValue, 0)
            compare(b.maxValue, 0)
            compare(b.fraction, 0)
            compare(b.bar.width, 0)
            waitForRendering(b)
            screenshots.save(b, "progressbar-empty-range")
        }

        function test_gaugeEmptyRange() {
            var g = createTemporaryObject(gaugeComponent, root, { tag: "zk_empty_range" })
            waitForRendering(g)
            compare(g.value, 0)
        }

        function test_misspeltTagIsRefused() {
            var g = createTemporaryObject(gaugeComponent, root, { tag: "hydraulic_presure" })
            verify(g.tagCheck.hasValidTag, "passes outside debug mode")
            compare(g.tagObject, null)
            compare(g.value, 0)
            compare(g.label, "ZKGauge")
            compare(g.unit, "units")
            waitForRendering(g)
            screenshots.save(g, "gauge-misspelt")
            var b = createTemporaryObject(barComponent, root, { tag: "hydraulic_presure", y: 460 })
            compare(b.label, "N/A")
            compare(b.unit, "N/A")
            compare(b.value, 0)
            var io = createTemporaryObject(ioLabelComponent, root,
                                           { tag: "hydraulic_presure", description: "Pump", y: 600 })
            compare(io.shownText, "Pump")
            var fb = createTemporaryObject(fieldbusComponent, root, { tag: "hydraulic_presure", y: 700 })
            compare(fb.shownText, "N/A")
            var s = createTemporaryObject(sectionComponent, root,
                                          { tag: "hydraulic_presure", tag2: "x_y", tag3: "z", y: 780 })
            waitForRendering(s)
        }

        function test_ioLabelCorners_data() {
            return [
                { tag: "30", left: 30, right: 30 },
                { tag: "-30", left: -30, right: -30 },
                { tag: "0", left: 0, right: 0 }
            ]
        }

        function test_ioLabelCorners(data) {
            var io = createTemporaryObject(ioLabelComponent, root, {
                leftAngle: data.left, rightAngle: data.right, type: "AI 3", description: "Pressure",
                backgroundColor: Style.color.alarm })
            var h = io.height, w = io.width
            var d = h * Math.tan(Math.PI / 6)
            var expected = data.left > 0 ? [d, 0, w - d, w]
                         : data.left < 0 ? [0, d, w, w - d] : [0, 0, w, w]
            var c = io.corners()
            for (var i = 0; i < 4; ++i)
                fuzzyCompare(c[i], expected[i], 0.001, "x" + (i + 1))
            waitForRendering(io)
            var image = grabImage(io)
            var fill = Style.color.alarm
            // Inside the trapezoid near each slanted corner, and outside.
            var topInside = isColour(image.pixel(3, 2), fill)
            var bottomInside = isColour(image.pixel(3, h - 3), fill)
            compare(topInside, data.left <= 0, "top left")
            compare(bottomInside, data.left >= 0, "bottom left")
            compare(isColour(image.pixel(w - 4, 2), fill), data.right >= 0, "top right")
            compare(isColour(image.pixel(w - 4, h - 3), fill), data.right <= 0, "bottom right")
            screenshots.save(io, "iolabel-" + data.tag)
        }

        function test_ioLabelFollowsItsTag() {
            var io = createTemporaryObject(ioLabelComponent, root, { tag: "zk_text", type: "DO" })
            compare(io.shownText, "Boom up")
            tags.get("zk_text").value = "Boom down"
            compare(io.shownText, "Boom down")
            tags.get("zk_text").value = "Boom up"
        }

        function test_diode_data() {
            return [
                { tag: "0 off", value: 0, active: false, colour: null },
                { tag: "1 red", value: 1, active: true, colour: "red" },
                { tag: "2 green", value: 2, active: true, colour: "green" },
                { tag: "3 yellow", value: 3, active: true, colour: "yellow" },
                { tag: "7 ignored", value: 7, active: true, colour: "yellow" }
            ]
        }

        function test_diode(data) {
            var diodeTag = tags.get("zk_diode")
            diodeTag.value = 3
            var diode = createTemporaryObject(diodeComponent, root, { tag: "zk_diode" })
            // From yellow, so that an ignored value shows as no change.
            diodeTag.value = 0
            diodeTag.value = 3
            diodeTag.value = data.value
            compare(diode.indicator.active, data.active)
            if (data.colour)
                verify(Qt.colorEqual(diode.indicator.color, data.colour),
                       "colour " + diode.indicator.color)
            waitForRendering(diode)
            screenshots.save(diode, "diode-" + data.value)
        }

        function test_engineeringSectionShowsItsTags() {
            var s = createTemporaryObject(sectionComponent, root, {
                statePrefix: "Mode", tag: "zk_text", tag2: "hydraulic_pressure", tag3: "zk_states" })
            tags.get("hydraulic_pressure").value = 120
            states.value = 50
            waitForRendering(s)
            screenshots.save(s, "engineering-section")
        }

        function test_engineeringField() {
            var f = createTemporaryObject(fieldComponent, root)
            f.section3.statePrefix = "Auto"
            f.section3.tag3 = "zk_states"
            compare(f.section3.x, (f.width - f.section3.width) / 2)
            compare(f.section2.x + f.section2.width, f.section3.x)
            compare(f.section4.x, f.section3.x + f.section3.width)
            compare(f.section1.zkColor, f.backgroundColor)
            waitForRendering(f)
            screenshots.save(f, "engineering-field")
        }

        function test_tagValueOutput() {
            var o = createTemporaryObject(outputComponent, root, { tag: "zk_text" })
            compare(o.shownText, "Boom up")
            tags.get("zk_text").value = "A long line of output from the machine: "
                + "pressure, temperature, angle, position, speed, load; and more of the same."
            waitForRendering(o)
            screenshots.save(o, "tagvalueoutput")
            tags.get("zk_text").value = "Boom up"
        }
    }
}
