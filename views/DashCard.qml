// SPDX-License-Identifier: GPL-3.0-or-later
// A card of the dashboard: a white rounded surface with a faint outline and
// shadow, drawn the same way by every renderer.
import QtQuick

Item {
    id: card
    default property alias content: surface.data

    Rectangle {
        anchors.fill: surface
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: surface.radius
        color: "#14000000"
    }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 12
        color: "white"
        border.color: "#e3e7ee"
        border.width: 1
    }
}
