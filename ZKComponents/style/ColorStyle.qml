import QtQml 2.2

// The colours of a theme; the defaults are the KR20 colours.
QtObject {
    // A value in its normal range.
    property color normal: "#23ce6b"
    property color warning: "#f08b00"
    // Alarm, armed, errors.
    property color alarm: "#d7263d"
    // Information.
    property color notify: "#299dc0"
    property color background: "#012a36"
    // Raised surfaces.
    property color backgroundSecondary: "#0b4052"
    property color border: "#224a58"
    property color shadow: "#000000"
    // Highlighted list entries.
    property color fill: "#0b4052"
    property color foreground: "#ffffff"
    property color fontPrimary: "#ffffff"
    property color fontPrimary50: "#80ffffff"
    property color fontPrimary25: "#40ffffff"
    // Secondary text such as units.
    property color fontSecondary: "#83b5c4"
}
