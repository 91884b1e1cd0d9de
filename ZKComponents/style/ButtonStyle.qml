import QtQuick 2.9

// The look of buttons.
QtObject {
    property int radius: 2
    property color border: "#255767"
    property color fill: "#134c5d"
    property color foreground: "#ffffff"
    property color shadow: "#20000000"
    property Gradient gradient: Gradient {
        GradientStop { position: 0.0; color: "#134c5d" }
        GradientStop { position: 1.0; color: "#073847" }
    }
    // Removes a highlight.
    property Gradient gradientTransparent: Gradient {
        GradientStop { position: 0.0; color: "transparent" }
        GradientStop { position: 1.0; color: "transparent" }
    }
    // The pressed look.
    property Gradient gradientInverse: Gradient {
        GradientStop { position: 0.0; color: "#073847" }
        GradientStop { position: 1.0; color: "#134c5d" }
    }
}
