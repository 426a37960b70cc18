// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tessaly

// "全部图片": every saved picture of the archive, newest first, each month
// starting a row, its name on its first picture. A click shows a picture large; there ← and → step
// through all of them.
Item {
    id: wallPage
    objectName: "all_pictures_wall"

    property AllPicturesModel pictures
    readonly property int maxTile: 220
    readonly property int spacing: 5

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: !!wallPage.pictures && wallPage.pictures.count === 0
        text: "暂无图片"
        font.pixelSize: 16
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: !wallPage.pictures || wallPage.pictures.count < 0
        visible: running
    }

    GridView {
        id: grid
        objectName: "allPicturesGrid"
        anchors.fill: parent
        anchors.rightMargin: 14
        clip: true
        readonly property int columns: Math.max(1, Math.ceil(width / (wallPage.maxTile + wallPage.spacing)))
        cellWidth: Math.floor(width / columns)
        cellHeight: cellWidth
        model: wallPage.pictures
        cacheBuffer: cellHeight
        boundsBehavior: Flickable.StopAtBounds
        onColumnsChanged: if (wallPage.pictures) wallPage.pictures.columns = columns
        Component.onCompleted: if (wallPage.pictures) wallPage.pictures.columns = columns
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        delegate: Item {
            id: cell
            required property string cellKind
            required property string pictureSource
            required property string month
            required property int picture
            objectName: cellKind === "picture" ? "all_pictures_tile" : ""
            width: grid.cellWidth
            height: grid.cellHeight

            RoundedPicture {
                visible: cell.cellKind === "picture"
                anchors.fill: parent
                anchors.margins: wallPage.spacing / 2
                source: cell.pictureSource
                radius: 8
                fillMode: RoundedTexture.Cover
            }
            // The first picture of a month carries the month's name.
            Rectangle {
                objectName: "all_pictures_month"
                visible: cell.month !== ""
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: wallPage.spacing / 2 + 6
                width: monthLabel.implicitWidth + 16
                height: monthLabel.implicitHeight + 8
                radius: 6
                color: "#cc1565c0"
                Label {
                    id: monthLabel
                    anchors.centerIn: parent
                    text: cell.month
                    font.pixelSize: 15
                    font.bold: true
                    color: "white"
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: cell.cellKind === "picture"
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    const dialog = BigImage.getBigImgDlg(cell, cell.pictureSource)
                    if (dialog) {
                        dialog.wall = wallPage.pictures
                        dialog.row = cell.picture
                    }
                }
            }
        }
    }
}
