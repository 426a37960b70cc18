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
    // Written on the placeholder when the picture cannot be had (offline, a
    // picture not saved to disk).
    property string missingText: ""

    readonly property bool softwareRenderer: GraphicsInfo.api === GraphicsInfo.Software

    clip: softwareRenderer

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.placeholderColor
        visible: picture.status !== Image.Ready

        Text {
            objectName: "missing_text"
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "#757575"
            font.pixelSize: 14
            text: root.missingText
            visible: root.missingText.length > 0 && picture.status === Image.Error
        }
    }

    // Decode at the shown width (times the screen's scale) at most; the
    // height follows the picture's aspect ratio. Nothing is loaded before the
    // item has its size.
    readonly property int decodeWidth: root.width > 0 && root.height > 0
                                       ? Math.ceil(root.width * Screen.devicePixelRatio) : 0

    // The decode size is set before the source, and as a whole, so that a
    // picture is requested once, at the size it is shown. (A source bound
    // before its size starts a request that the size then cancels and
    // repeats; a binding on sourceSize.width alone writes back the height
    // the image reports, 0 while it loads, which also restarts the load; and
    // a source bound to sourceSize, which changes when the picture arrives,
    // is a binding loop when it arrives at once, as files on disk do.)
    function load() {
        const width = root.decodeWidth;
        picture.sourceSize = Qt.size(width, 0);
        picture.source = width > 0 ? root.source : "";
    }
    onDecodeWidthChanged: root.load()
    onSourceChanged: root.load()
    Component.onCompleted: root.load()

    Image {
        id: picture
        visible: root.softwareRenderer && picture.status === Image.Ready
        asynchronous: true
        cache: true
        smooth: true

        // Only used with the software renderer.
        anchors.centerIn: parent
        width: root.width
        height: root.fillMode === RoundedTexture.FitWidth && picture.implicitWidth > 0
                ? root.width * picture.implicitHeight / picture.implicitWidth : root.height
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
