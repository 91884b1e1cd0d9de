import QtQuick 2.9

// The slanted background of the IO and fieldbus labels: a trapezoid whose
// left and right sides lean by their angles (degrees; positive leans the top
// inwards, negative the bottom, 0 keeps the side upright).
Canvas {
    id: trapezoid

    property real leftAngle: 0
    property real rightAngle: 0
    property color fillColor: "transparent"

    readonly property real leftInset: height * Math.tan(Math.abs(leftAngle) * Math.PI / 180)
    readonly property real rightInset: height * Math.tan(Math.abs(rightAngle) * Math.PI / 180)

    // The corners' x: (x1, 0), (x2, h), (x3, h), (x4, 0).
    function corners() {
        var w = width
        var x1 = 0, x2 = 0, x3 = w, x4 = w
        if (leftAngle > 0)
            x1 = leftInset
        else if (leftAngle < 0)
            x2 = leftInset
        if (rightAngle > 0)
            x3 = w - rightInset
        else if (rightAngle < 0)
            x4 = w - rightInset
        return [x1, x2, x3, x4]
    }

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        var c = corners()
        ctx.fillStyle = fillColor
        ctx.beginPath()
        ctx.moveTo(c[0], 0)
        ctx.lineTo(c[1], height)
        ctx.lineTo(c[2], height)
        ctx.lineTo(c[3], 0)
        ctx.closePath()
        ctx.fill()
    }

    onLeftAngleChanged: requestPaint()
    onRightAngleChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onFillColorChanged: requestPaint()
}
