import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents/style"

// The compiled gauge drawn by the scene graph (render thread, software
// OpenGL): pixel samples of the arc and the band, each state's picture, and
// empty ranges drawn without a crash.
Rectangle {
    id: root
    width: 640
    height: 480
    color: Style.color.background

    Component {
        id: gaugeComponent
        ZKGaugeBase {
            x: 20
            y: 20
            width: 200
            height: 200
            lineWidth: 25
            color: state === "ALARM" ? Style.color.alarm
                 : state === "WARNING" ? Style.color.warning : Style.color.normal
        }
    }

    TestCase {
        name: "ZKGaugeBase"
        when: windowShown

        // A point in the middle of the band at `degrees` of the gauge (0 is
        // where the gauge's rotation puts its start).
        function bandPoint(gauge, degrees) {
            var a = (degrees + gauge.gaugeRotation) * Math.PI / 180
            var r = gauge.radius - gauge.lineWidth / 2
            return { x: Math.round(gauge.width / 2 + Math.cos(a) * r),
                     y: Math.round(gauge.height / 2 + Math.sin(a) * r) }
        }

        function near(actual, red, green, blue) {
            var tolerance = 3 / 255
            return Math.abs(actual.r - red / 255) <= tolerance
                && Math.abs(actual.g - green / 255) <= tolerance
                && Math.abs(actual.b - blue / 255) <= tolerance
        }

        function colourText(c) {
            return "(" + Math.round(c.r * 255) + ", " + Math.round(c.g * 255) + ", "
                + Math.round(c.b * 255) + ")"
        }

        function makeGauge(properties) {
            var gauge = createTemporaryObject(gaugeComponent, root, properties)
            verify(gauge)
            waitForRendering(gauge)
            return gauge
        }

        function test_arcCoversTheFirstHalfOfTheSweep() {
            var gauge = makeGauge({ minValue: 0, maxValue: 100, splitPoint: 0,
                                    value: 50, maximumAngle: 180 })
            compare(gauge.radius, 100)
            var image = grabImage(gauge)
            // The band is 20 % of its colour over the background.
            var background = Style.color.background
            var band = { r: 0.2 * 11 / 255 + 0.8 * background.r,
                         g: 0.2 * 64 / 255 + 0.8 * background.g,
                         b: 0.2 * 82 / 255 + 0.8 * background.b }
            var samples = [
                { degrees: 5, arc: true }, { degrees: 45, arc: true }, { degrees: 85, arc: true },
                { degrees: 95, arc: false }, { degrees: 135, arc: false },
                { degrees: 175, arc: false }
            ]
            for (var i = 0; i < samples.length; ++i) {
                var p = bandPoint(gauge, samples[i].degrees)
                var c = image.pixel(p.x, p.y)
                if (samples[i].arc)
                    verify(near(c, 0x23, 0xce, 0x6b),
                           samples[i].degrees + " degrees: " + colourText(c))
                else
                    verify(near(c, band.r * 255, band.g * 255, band.b * 255),
                           samples[i].degrees + " degrees: " + colourText(c))
            }
            // Outside the sweep: the background alone.
            var outside = bandPoint(gauge, 270)
            var o = image.pixel(outside.x, outside.y)
            verify(near(o, background.r * 255, background.g * 255, background.b * 255),
                   "outside: " + colourText(o))
            screenshots.save(gauge, "gauge-half")
        }

        function test_statePictures_data() {
            return [
                { tag: "no state", value: 50, thresholds: false, state: "" },
                { tag: "NORMAL", value: 50, thresholds: true, state: "NORMAL" },
                { tag: "WARNING", value: 85, thresholds: true, state: "WARNING" },
                { tag: "ALARM", value: 95, thresholds: true, state: "ALARM" }
            ]
        }

        function test_statePictures(data) {
            // The thresholds come first: a value is classified when it is set.
            var properties = {}
            if (data.thresholds) {
                properties.lowAlarm = 10
                properties.lowWarning = 20
                properties.highWarning = 80
                properties.highAlarm = 90
            }
            properties.minValue = 0
            properties.maxValue = 100
            properties.splitPoint = 0
            properties.value = data.value
            var gauge = makeGauge(properties)
            compare(gauge.state, data.state)
            var expected = data.state === "ALARM" ? Style.color.alarm
                         : data.state === "WARNING" ? Style.color.warning : Style.color.normal
            var image = grabImage(gauge)
            var p = bandPoint(gauge, 10)
            var c = image.pixel(p.x, p.y)
            verify(near(c, expected.r * 255, expected.g * 255, expected.b * 255), colourText(c))
            screenshots.save(gauge, "gauge-" + (data.state === "" ? "no-state"
                                                                   : data.state.toLowerCase()))
        }

        function test_splitInTheMiddle() {
            var gauge = makeGauge({ minValue: -1000, maxValue: 1000, splitPoint: 0,
                                    value: -500 })
            var image = grabImage(gauge)
            // From the middle (90 degrees) back to 45.
            var inside = bandPoint(gauge, 70)
            var beyond = bandPoint(gauge, 110)
            verify(near(image.pixel(inside.x, inside.y), 0x23, 0xce, 0x6b))
            verify(!near(image.pixel(beyond.x, beyond.y), 0x23, 0xce, 0x6b))
            screenshots.save(gauge, "gauge-split-middle")
        }

        function test_emptyRangeDrawsWithoutACrash_data() {
            return [
                { tag: "tag limits 0 and 0", min: 0, max: 0, split: 0, value: 0 },
                { tag: "min = max before the split point", min: 5, max: 5, split: 3, value: 5 }
            ]
        }

        function test_emptyRangeDrawsWithoutACrash(data) {
            var gauge = makeGauge({ minValue: 0, maxValue: 100, splitPoint: 0, value: 40 })
            gauge.minValue = data.min
            gauge.maxValue = data.max
            gauge.splitPoint = data.split
            gauge.value = data.value
            waitForRendering(gauge)
            gauge.value = data.value + 1
            waitForRendering(gauge)
            verify(grabImage(gauge).width > 0)
            screenshots.save(gauge, "gauge-empty-range-" + data.min)
        }

        function test_radiusIsTheItemsHalfSize() {
            var gauge = makeGauge({ width: 300, height: 160 })
            compare(gauge.radius, 80)
            gauge.radius = 30
            // Put back before the next frame, in this thread.
            tryCompare(gauge, "radius", 80)
            gauge.height = 400
            compare(gauge.radius, 150)
        }
    }
}
