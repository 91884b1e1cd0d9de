import QtQuick 2.9

Rectangle { color: "#334455"; property string name: "A" }
