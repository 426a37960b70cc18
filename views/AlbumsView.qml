// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// 相册: the albums as a grid of cards (cover, name, count, dates); a card
// opens its album, whose photos stand on a wall drawn from the saved files.
// A photo opens large, where ← and → step through the album and Esc
// closes; a video opens in the system player. Esc on the wall goes back to
// the grid.
Item {
    id: albumsPage
    objectName: "albums_view"

    property AlbumsViewModel albums
    readonly property bool albumOpen: !!albums && albums.opened >= 0
    readonly property int spacing: 5

    BusyIndicator {
        anchors.centerIn: parent
        running: !albumsPage.albums || (albumsPage.albums.busy && albumGrid.count === 0)
        visible: running
    }
    Label {
        objectName: "albums_note"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        visible: !!albumsPage.albums && !albumsPage.albums.busy && albumsPage.albums.note !== ""
        text: albumsPage.albums ? albumsPage.albums.note : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: Material.color(Material.Grey, Material.Shade700)
    }

    Shortcut {
        sequence: "Esc"
        enabled: albumsPage.albumOpen
        onActivated: albumsPage.albums.back()
    }

    // The list's title, as the other views have theirs.
    Label {
        id: viewTitle
        objectName: "albums_title"
        visible: !albumsPage.albumOpen
        text: "相册"
        font.pixelSize: 20
        font.bold: true
    }

    GridView {
        id: albumGrid
        objectName: "album_grid"
        anchors.top: viewTitle.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        visible: !albumsPage.albumOpen
        clip: true
        readonly property int columns: Math.max(1, Math.floor(width / 210))
        cellWidth: Math.floor(width / columns)
        cellHeight: cellWidth + 92
        model: albumsPage.albums ? albumsPage.albums.albums : null
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: albumCard
            required property int index
            required property string albumName
            required property string coverSource
            required property int photoCount
            required property string albumDates
            required property bool readable
            objectName: "album_card"
            width: albumGrid.cellWidth
            height: albumGrid.cellHeight

            Column {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4

                RoundedPicture {
                    width: parent.width
                    height: width
                    source: albumCard.coverSource
                    radius: 8
                    fillMode: RoundedTexture.Cover

                    Rectangle {
                        objectName: "album_no_access"
                        visible: !albumCard.readable
                        anchors.centerIn: parent
                        width: noAccess.implicitWidth + 20
                        height: noAccess.implicitHeight + 10
                        radius: 6
                        color: "#cc424242"
                        Label {
                            id: noAccess
                            anchors.centerIn: parent
                            text: "无权访问"
                            color: "white"
                            font.pixelSize: 14
                        }
                    }
                }
                Label {
                    width: parent.width
                    text: albumCard.albumName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.bold: true
                }
                Label {
                    width: parent.width
                    text: albumCard.photoCount + " 张"
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
                Label {
                    width: parent.width
                    text: albumCard.albumDates
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: albumsPage.albums.openAlbum(albumCard.index)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: albumsPage.albumOpen
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "album_back"
                text: "← 返回相册列表"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: albumsPage.albums.back()
            }
            Label {
                objectName: "album_title"
                Layout.fillWidth: true
                text: albumsPage.albums ? albumsPage.albums.openedName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.bold: true
            }
            Label {
                text: albumsPage.albums && albumsPage.albums.openedReadable ? albumsPage.albums.photos.count + " 张" : ""
                font.pixelSize: 13
                color: Material.color(Material.Grey, Material.Shade700)
            }
        }
        Label {
            objectName: "album_private"
            Layout.fillWidth: true
            visible: !!albumsPage.albums && !albumsPage.albums.openedReadable
            text: "无权访问：这个相册没有向你开放，里面的照片无法备份。"
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Material.color(Material.Grey, Material.Shade700)
        }
        Label {
            Layout.fillWidth: true
            visible: !!albumsPage.albums && albumsPage.albums.openedReadable && albumsPage.albums.photos.count === 0
            text: "这个相册里还没有备份的照片。"
            font.pixelSize: 15
            color: Material.color(Material.Grey, Material.Shade700)
        }

        GridView {
            id: photoGrid
            objectName: "photo_grid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.rightMargin: 14
            clip: true
            readonly property int columns: Math.max(1, Math.ceil(width / 205))
            cellWidth: Math.floor(width / columns)
            cellHeight: cellWidth
            model: albumsPage.albumOpen ? albumsPage.albums.photos : null
            reuseItems: true
            cacheBuffer: cellHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Item {
                id: photoTile
                required property int index
                required property string photoSource
                required property bool isVideo
                objectName: "photo_tile"
                width: photoGrid.cellWidth
                height: photoGrid.cellHeight

                RoundedPicture {
                    anchors.fill: parent
                    anchors.margins: albumsPage.spacing / 2
                    source: photoTile.photoSource
                    radius: 6
                    fillMode: RoundedTexture.Cover
                }
                // A video: a play mark over the grey tile.
                Rectangle {
                    objectName: "video_mark"
                    visible: photoTile.isVideo
                    anchors.centerIn: parent
                    width: 48
                    height: 48
                    radius: 24
                    color: "#99000000"
                    Text {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 2
                        text: "▶"
                        color: "white"
                        font.pixelSize: 22
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (photoTile.isVideo) {
                            albumsPage.albums.openVideo(photoTile.index)
                            return
                        }
                        const dialog = BigImage.getBigImgDlg(photoTile, photoTile.photoSource)
                        if (dialog) {
                            dialog.wall = albumsPage.albums.photos
                            dialog.row = photoTile.index
                        }
                    }
                }
            }
        }
    }
}
