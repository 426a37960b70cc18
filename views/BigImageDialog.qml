// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls

// The large-image dialog: no buttons, closed by a click outside it (or
// Escape). It is modal only so that the click that closes it does nothing
// else: a non-modal popup lets that click through to the tab or tile
// underneath. The picture is 500 high, scaled to fit that height. Made by
// BigImage.get_big_img_dlg.
Dialog {
    id: dialog

    property string source
    // Opened from a picture wall (the wall's PictureWallModel or the
    // AllPicturesModel of 全部图片, both with count, imageSource(row) and
    // caption(row)): ← and → step through its pictures, and a caption gives
    // the author, the date and the start of the text.
    property var wall: null
    property int row: -1
    readonly property bool stepping: !!wall && row >= 0
    readonly property string shown: stepping ? wall.imageSource(row) : source

    function step(delta) {
        if (!stepping)
            return
        const next = row + delta
        if (next >= 0 && next < wall.count)
            row = next
    }

    title: "查看大图"
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent

    readonly property real imageHeight: 500

    onOpened: keys.forceActiveFocus()

    Column {
        id: keys
        objectName: "bigImageKeys"
        spacing: 8
        focus: true
        Keys.onLeftPressed: dialog.step(-1)
        Keys.onRightPressed: dialog.step(1)
        Keys.onEscapePressed: dialog.close()

        Image {
            id: picture
            objectName: "bigImage"
            source: dialog.shown
            asynchronous: true
            cache: true
            height: dialog.imageHeight
            fillMode: Image.PreserveAspectFit
            // As wide as the height demands, within the window.
            width: {
                const h = implicitHeight > 0 ? implicitHeight : 1;
                const w = implicitWidth > 0 ? implicitWidth * dialog.imageHeight / h : dialog.imageHeight;
                const room = dialog.parent ? dialog.parent.width - 2 * dialog.padding - 40 : w;
                return Math.max(1, Math.min(w, room));
            }
            sourceSize.height: Math.ceil(dialog.imageHeight * Screen.devicePixelRatio)

            BusyIndicator {
                anchors.centerIn: parent
                running: picture.status === Image.Loading
            }
        }
        Label {
            objectName: "bigImageCaption"
            visible: dialog.stepping
            width: picture.width
            text: dialog.stepping ? dialog.wall.caption(dialog.row) + "    (" + (dialog.row + 1) + "/" + dialog.wall.count + "  ← →)" : ""
            elide: Text.ElideRight
            font.pixelSize: 13
        }
    }
}
