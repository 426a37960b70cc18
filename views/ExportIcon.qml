// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// The Material "send and archive" icon, drawn from its path.
Canvas {
    id: icon

    property color color: "black"

    implicitWidth: 24
    implicitHeight: 24
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.scale(width / 24, height / 24);
        ctx.fillStyle = icon.color;
        ctx.path = "M17 10c.1 0 .19.01.28.01L3 4v6l8 2-8 2v6l7-2.95c0-.02 0-.03 0-.05 0-3.87 3.13-7 7-7z"
                + "m0 2c-2.76 0-5 2.24-5 5s2.24 5 5 5 5-2.24 5-5-2.24-5-5-5zm0 8l-3-3h2.5v-4h1v4H20l-3 3z";
        ctx.fill();
    }
}
