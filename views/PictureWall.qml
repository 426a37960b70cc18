// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tessaly

// The picture wall: one square tile per picture, each at most 300 wide, as
// many per run as fit, 5 apart. Tiles are built only while they are in (or
// near) view and their pictures load as they scroll in; "暂无图片" when there
// is no picture at all.
Item {
    id: wallPage

    property PictureWallModel wall
    readonly property int maxTile: 300
    readonly property int spacing: 5
    property alias grid: grid

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: !wallPage.wall || wallPage.wall.count === 0
        text: "暂无图片"
        font.pixelSize: 16
    }

    // The scroll bar has a strip of its own on the right, so that it never
    // covers the last column. The grid is one spacing wider than the rest
    // and clipped, so the spacing after the last tile of a run falls outside
    // what is seen.
    Item {
        id: gridArea
        anchors.fill: parent
        anchors.rightMargin: scrollBar.width + wallPage.spacing
        clip: true
        visible: !!wallPage.wall && wallPage.wall.count > 0

        GridView {
            id: grid
            objectName: "pictureGrid"
            width: parent.width + wallPage.spacing
            height: parent.height
            // Tiles per run: the fewest that keep each tile within maxTile.
            readonly property int columns: Math.max(1, Math.ceil(width / (wallPage.maxTile + wallPage.spacing)))
            readonly property real tile: Math.floor(width / columns) - wallPage.spacing
            cellWidth: Math.floor(width / columns)
            cellHeight: cellWidth
            model: wallPage.wall
            reuseItems: true
            cacheBuffer: cellHeight
            boundsBehavior: Flickable.StopAtBounds

            delegate: ImageTile {
                id: wallTile
                required property string pictureUrl
                required property string pictureSource
                required property string pictureTime
                required property int index
                width: grid.tile
                height: grid.tile
                tileSize: grid.tile
                imageUrl: wallTile.pictureUrl
                imageSource: wallTile.pictureSource
                pictureSettings: wallPage.wall ? wallPage.wall.pictureSettings : null
                timeText: wallTile.pictureTime
                actions: wallPage.wall ? wallPage.wall.imageActions : null
                wall: wallPage.wall
                wallRow: wallTile.index
                GridView.onPooled: if (wallTile.menu) wallTile.menu.close()
            }

            ScrollBar.vertical: scrollBar
        }
    }

    ScrollBar {
        id: scrollBar
        objectName: "wallScrollBar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        visible: gridArea.visible
        // Always drawn while there is more than one screen, as the strip is
        // there anyway.
        policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
}
