// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Tessaly

// A picture from a URL with round corners (a circle when radius is half the
// side). Loaded asynchronously, decoded no larger than it is shown, and kept
// in the image cache. With the software renderer, which cannot draw the
// rounded shape, the picture is shown with square corners.
Item {
    id: root

    property url source
    property alias status: picture.status
    property real radius: 0
    property int fillMode: RoundedTexture.Cover
    // Colour shown until the picture has arrived (and if it never does).
    property color placeholderColor: "#e0e0e0"

    readonly property bool softwareRenderer: GraphicsInfo.api === GraphicsInfo.Software

    clip: softwareRenderer

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.placeholderColor
        visible: picture.status !== Image.Ready
    }

    Image {
        id: picture
        // Decode at the shown width (times the screen's scale) at most; the
        // height follows the picture's aspect ratio. Nothing is decoded
        // before the item has its size.
        sourceSize.width: root.width > 0 && root.height > 0 ? Math.ceil(root.width * Screen.devicePixelRatio) : 0
        // The source follows the decode width, never the other way round:
        // when the size arrives, the width is set first and the source only
        // then, so the picture is requested once, at that width. (A source
        // bound to the item's size could be set first, start a request at
        // the old width and be requested again when the width followed.)
        source: sourceSize.width > 0 ? root.source : ""
        visible: root.softwareRenderer && status === Image.Ready
        asynchronous: true
        cache: true
        smooth: true

        // Only used with the software renderer.
        anchors.centerIn: parent
        width: root.width
        height: root.fillMode === RoundedTexture.FitWidth && implicitWidth > 0
                ? root.width * implicitHeight / implicitWidth : root.height
        fillMode: root.fillMode === RoundedTexture.Contain ? Image.PreserveAspectFit
                : root.fillMode === RoundedTexture.Cover ? Image.PreserveAspectCrop : Image.Stretch
    }

    RoundedTexture {
        anchors.fill: parent
        source: picture
        radius: root.radius
        fillMode: root.fillMode
        visible: !root.softwareRenderer && picture.status === Image.Ready
    }
}
