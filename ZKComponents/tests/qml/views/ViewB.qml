import QtQuick 2.9

Rectangle { color: "#445533"; property string name: "B" }
