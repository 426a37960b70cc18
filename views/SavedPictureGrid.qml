// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The pictures of a post or a comment, drawn from their saved copies: a grid
// of up to three columns; a picture not saved to disk is a grey placeholder
// (nothing is ever loaded from the network here). A click on a saved one
// asks for the big view.
GridLayout {
    id: root

    // file: URLs; an empty string where the picture is not saved.
    property var sources: []
    property int tileSize: 150
    signal opened(string source)

    visible: root.sources.length > 0
    columns: Math.min(3, Math.max(1, root.sources.length))
    columnSpacing: 6
    rowSpacing: 6

    Repeater {
        model: root.sources
        delegate: Item {
            id: cell
            required property string modelData
            objectName: "saved_picture"
            Layout.preferredWidth: root.tileSize
            Layout.preferredHeight: root.tileSize

            RoundedPicture {
                anchors.fill: parent
                visible: cell.modelData !== ""
                source: cell.modelData
                radius: 6
                fillMode: RoundedTexture.Cover
            }
            Rectangle {
                objectName: "picture_placeholder"
                anchors.fill: parent
                visible: cell.modelData === ""
                radius: 6
                color: "#eeeeee"
                Label {
                    anchors.centerIn: parent
                    width: parent.width - 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "图片未保存到本地"
                    font.pixelSize: root.tileSize < 100 ? 10 : 12
                    color: Material.color(Material.Grey, Material.Shade600)
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: cell.modelData !== ""
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.opened(cell.modelData)
            }
        }
    }
}
