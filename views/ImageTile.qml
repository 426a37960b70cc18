// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tessaly

// An image tile: the picture as the face of a menu button. Its three actions
// act on the tile's own message (its URL and time text), whatever other tiles
// the view holds. The picture is drawn (and shown large) from imageSource,
// the local copy when the model has one; the link copied is the address.
// With pictureSettings (the picture wall) the menu also offers the setting
// of the picture download.
AbstractButton {
    id: tile

    property string imageUrl
    property string imageSource: imageUrl
    property PictureSettings pictureSettings: null
    property string timeText
    property ImageActions actions
    property real tileSize: 300
    // On the picture wall: the wall and the tile's row, so that the large
    // view can step through the wall.
    property PictureWallModel wall: null
    property int wallRow: -1

    // The tile's menu and the last big-image dialog it opened (tests look at
    // them; the menu exists only while it is needed).
    property Menu menu: null
    property QtObject lastDialog: null

    implicitWidth: tileSize
    implicitHeight: tileSize
    hoverEnabled: true
    padding: 0

    ToolTip.text: "显示操作"
    ToolTip.visible: hovered
    ToolTip.delay: 500

    contentItem: RoundedPicture {
        source: tile.imageSource
        missingText: tile.actions && tile.actions.offline ? "图片未保存到本地" : ""
        radius: 10
        fillMode: RoundedTexture.FitWidth

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "black"
            opacity: tile.pressed ? 0.18 : (tile.hovered ? 0.08 : 0)
        }
    }

    onClicked: tile.openMenu()

    function openMenu() {
        if (!tile.menu)
            tile.menu = menuComponent.createObject(tile);
        tile.menu.popup();
    }

    function copyLink() {
        if (tile.actions)
            tile.actions.copyImageLink(tile.imageUrl);
    }

    function saveImage() {
        if (tile.actions)
            tile.actions.saveImage(tile.imageUrl, tile.timeText);
    }

    // A new dialog on every call, parented to the window's overlay so that it
    // outlives the tile (a grid drops tiles that scroll out of view).
    function openBigImage() {
        const dialog = BigImage.getBigImgDlg(tile, tile.imageSource);
        if (dialog && tile.wall) {
            dialog.wall = tile.wall;
            dialog.row = tile.wallRow;
        }
        tile.lastDialog = dialog;
        return dialog;
    }

    Component {
        id: menuComponent

        // Kept inside the window, and as wide as its longest entry.
        Menu {
            margins: 8
            width: Math.max(implicitWidth, 260)
            MenuItem {
                objectName: "copyLinkItem"
                text: "复制图片链接"
                onTriggered: tile.copyLink()
            }
            MenuItem {
                objectName: "saveImageItem"
                text: "保存图片"
                onTriggered: tile.saveImage()
            }
            MenuItem {
                objectName: "bigImageItem"
                text: "查看大图"
                onTriggered: tile.openBigImage()
            }
            MenuItem {
                objectName: "captureDateItem"
                visible: tile.pictureSettings !== null
                height: visible ? implicitHeight : 0
                text: "下载图片时写入拍摄日期"
                checkable: true
                checked: tile.pictureSettings !== null && tile.pictureSettings.writeCaptureDate
                onToggled: tile.pictureSettings.writeCaptureDate = checked
            }
        }
    }
}
