// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// A message's card: the author's avatar beside the author's name, the time,
// the text, the picture (an image tile) when the message has one, and the
// comment when there is one. A message without an author shows the
// placeholder avatar and no name.
Pane {
    id: card

    // The card map of PaginatedContainer: username, avatar_url, time, content,
    // has_image, image, has_comment, comment, index. Search hits add
    // username_html, content_html and comment_html with the matches marked.
    property var entry: ({})
    property ImageActions actions

    Material.elevation: 2
    padding: 16

    Item {
        anchors.fill: parent
        implicitHeight: row.implicitHeight
        implicitWidth: row.implicitWidth

        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            RoundedPicture {
                objectName: "avatar"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                Layout.alignment: Qt.AlignVCenter
                source: card.entry.avatar_url || ""
                radius: 40
                fillMode: RoundedTexture.Cover
            }

            // A positioner, not a layout: the texts wrap at their width and
            // the column takes their wrapped heights. (A ColumnLayout laid
            // the texts out squeezed first and kept that height.)
            Column {
                Layout.alignment: Qt.AlignVCenter
                spacing: 4

                Label {
                    objectName: "username"
                    text: card.entry.username_html !== undefined ? card.entry.username_html : (card.entry.username || "")
                    textFormat: card.entry.username_html !== undefined ? Text.RichText : Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    visible: text.length > 0
                }
                Label {
                    objectName: "time"
                    text: card.entry.time || ""
                    font.pixelSize: 14
                }
                // A search hit beyond the feed's items: where it comes from.
                Label {
                    objectName: "source"
                    visible: text.length > 0
                    text: card.entry.source_title || ""
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
                // Kept in the archive after the feed lost it.
                Label {
                    objectName: "gone"
                    visible: card.entry.gone === true
                    text: "已从空间删除"
                    font.pixelSize: 12
                    color: Material.color(Material.Red, Material.Shade700)
                }
                Label {
                    objectName: "content"
                    text: card.entry.content_html !== undefined ? card.entry.content_html : (card.entry.content || "")
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                    textFormat: card.entry.content_html !== undefined ? Text.RichText : Text.PlainText
                    width: 300
                }
                ImageTile {
                    objectName: "imageTile"
                    visible: card.entry.has_image === true
                    imageUrl: card.entry.has_image ? card.entry.image : ""
                    imageSource: card.entry.has_image ? card.entry.image_source : ""
                    timeText: card.entry.time || ""
                    actions: card.actions
                    tileSize: 300
                }
                Label {
                    objectName: "comment"
                    visible: card.entry.has_comment === true
                    text: card.entry.comment_html !== undefined ? card.entry.comment_html : (card.entry.comment || "")
                    font.pixelSize: 12
                    color: Material.color(Material.Blue, Material.Shade700)
                    wrapMode: Text.Wrap
                    textFormat: card.entry.comment_html !== undefined ? Text.RichText : Text.PlainText
                    width: 300
                }
                // The card stands for several archived items of the same
                // text: they open in 全部动态.
                Label {
                    objectName: "same_content"
                    visible: (card.entry.same_content || 0) > 0
                    text: "<a href=\"same\">另有 " + (card.entry.same_content || 0) + " 条相同内容</a>"
                    textFormat: Text.StyledText
                    font.pixelSize: 12
                    onLinkActivated: AppController.openSameContent(card.entry.same_text)

                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
    }
}
