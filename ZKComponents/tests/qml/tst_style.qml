import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The style singleton and its theme: the values of the tables, KR20 before
// any theme is set, and a theme change restyling a bound item at once.
Item {
    id: root
    width: 400
    height: 200

    KR20 {
        id: libraryTheme
    }

    Component {
        id: boundRectangle
        Rectangle {
            width: 100
            height: 50
            color: Style.color.alarm
        }
    }

    Component {
        id: otherAlarmTheme
        KR20 {
            name: "other alarm"
            color: ColorStyle { alarm: "#0000ff" }
        }
    }

    TestCase {
        name: "Style"
        when: windowShown

        function cleanup() {
            // A replaced theme goes back to the library's before the test's
            // own theme object is destroyed.
            if (Style.theme.name !== "KR20")
                Style.setTheme(libraryTheme)
        }

        function test_textSizes_data() {
            return [
                { tag: "baseSize", property: "baseSize", value: 10 },
                { tag: "size1p25x", property: "size1p25x", value: 12 },
                { tag: "size1p5x", property: "size1p5x", value: 15 },
                { tag: "size2x", property: "size2x", value: 20 },
                { tag: "size3x", property: "size3x", value: 30 },
                { tag: "size6p5x", property: "size6p5x", value: 65 }
            ]
        }

        function test_textSizes(data) {
            compare(Style.text[data.property], data.value)
            compare(Style.theme.text[data.property], data.value)
        }

        function test_colours_data() {
            return [
                { tag: "normal", property: "normal", value: "#23ce6b" },
                { tag: "warning", property: "warning", value: "#f08b00" },
                { tag: "alarm", property: "alarm", value: "#d7263d" },
                { tag: "notify", property: "notify", value: "#299dc0" },
                { tag: "background", property: "background", value: "#012a36" },
                { tag: "backgroundSecondary", property: "backgroundSecondary", value: "#0b4052" },
                { tag: "border", property: "border", value: "#224a58" },
                { tag: "shadow", property: "shadow", value: "#000000" },
                { tag: "fill", property: "fill", value: "#0b4052" },
                { tag: "foreground", property: "foreground", value: "#ffffff" },
                { tag: "fontPrimary", property: "fontPrimary", value: "#ffffff" },
                { tag: "fontPrimary50", property: "fontPrimary50", value: "#80ffffff" },
                { tag: "fontPrimary25", property: "fontPrimary25", value: "#40ffffff" },
                { tag: "fontSecondary", property: "fontSecondary", value: "#83b5c4" }
            ]
        }

        function test_colours(data) {
            verify(Qt.colorEqual(Style.color[data.property], data.value),
                   data.property + " is " + Style.color[data.property])
            verify(Qt.colorEqual(Style.theme.color[data.property], data.value),
                   "KR20 " + data.property + " is " + Style.theme.color[data.property])
        }

        function test_button() {
            compare(Style.button.radius, 2)
            verify(Qt.colorEqual(Style.button.border, "#255767"))
            verify(Qt.colorEqual(Style.button.fill, "#134c5d"))
            verify(Qt.colorEqual(Style.button.foreground, "#ffffff"))
            verify(Qt.colorEqual(Style.button.shadow, "#20000000"))
            compareGradient(Style.button.gradient, "#134c5d", "#073847")
            compareGradient(Style.button.gradientInverse, "#073847", "#134c5d")
            compareGradient(Style.button.gradientTransparent, "transparent", "transparent")
            // KR20 keeps the type's own transparent gradient.
            compareGradient(Style.theme.button.gradient, "#134c5d", "#073847")
            compareGradient(Style.theme.button.gradientInverse, "#073847", "#134c5d")
            compareGradient(Style.theme.button.gradientTransparent, "transparent", "transparent")
            compare(Style.theme.button.radius, 2)
        }

        function compareGradient(gradient, top, bottom) {
            compare(gradient.stops.length, 2)
            compare(gradient.stops[0].position, 0.0)
            compare(gradient.stops[1].position, 1.0)
            verify(Qt.colorEqual(gradient.stops[0].color, top), "top " + gradient.stops[0].color)
            verify(Qt.colorEqual(gradient.stops[1].color, bottom),
                   "bottom " + gradient.stops[1].color)
            compare(gradient.orientation, Gradient.Vertical)
        }

        function test_theme() {
            compare(Style.theme.name, "KR20")
        }

        function test_componentMadeBeforeAnyThemeShowsKR20() {
            var item = createTemporaryObject(boundRectangle, root)
            verify(Qt.colorEqual(item.color, "#d7263d"))
        }

        function test_setThemeRestylesABoundItemAtOnce() {
            var item = createTemporaryObject(boundRectangle, root)
            var theme = createTemporaryObject(otherAlarmTheme, root)
            Style.setTheme(theme)
            compare(Style.theme, theme)
            compare(Style.color, theme.color)
            compare(Style.text, theme.text)
            compare(Style.button, theme.button)
            verify(Qt.colorEqual(item.color, "#0000ff"), "bound colour is " + item.color)
            // The rest of the new theme's colours are the type's defaults.
            verify(Qt.colorEqual(Style.color.normal, "#23ce6b"))
            screenshots.save(item, "style-other-alarm")
        }

        function test_platformTQFollowsTheScreenWidth() {
            compare(Style.isPlatformTQ(1899), false)
            compare(Style.isPlatformTQ(1900), true)
            compare(Style.isPlatformTQ(Screen.width), Screen.width >= 1900)
        }
    }
}
