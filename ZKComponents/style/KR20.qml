import QtQuick 2.9

// The library's theme.
Theme {
    name: "KR20"
    text: TextStyle {
        baseSize: 10
        size1p25x: 12
        size1p5x: 15
        size2x: 20
        size3x: 30
        size6p5x: 65
    }
    // `fill` keeps the type's default.
    color: ColorStyle {
        normal: "#23ce6b"
        warning: "#f08b00"
        alarm: "#d7263d"
        notify: "#299dc0"
        background: "#012a36"
        backgroundSecondary: "#0b4052"
        border: "#224a58"
        shadow: "#000000"
        foreground: "#ffffff"
        fontPrimary: "#ffffff"
        fontPrimary50: "#80ffffff"
        fontPrimary25: "#40ffffff"
        fontSecondary: "#83b5c4"
    }
    // `gradientTransparent` keeps the type's default.
    button: ButtonStyle {
        radius: 2
        border: "#255767"
        fill: "#134c5d"
        foreground: "#ffffff"
        shadow: "#20000000"
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#134c5d" }
            GradientStop { position: 1.0; color: "#073847" }
        }
        gradientInverse: Gradient {
            GradientStop { position: 0.0; color: "#073847" }
            GradientStop { position: 1.0; color: "#134c5d" }
        }
    }
}
