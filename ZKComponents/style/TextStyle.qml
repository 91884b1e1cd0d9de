import QtQml 2.2

// Text sizes in pixels; the defaults are the KR20 sizes.
QtObject {
    property int baseSize: 10
    property int size1p25x: 12
    property int size1p5x: 15
    property int size2x: 20
    property int size3x: 30
    property int size6p5x: 65
}
