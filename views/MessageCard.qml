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

    // The roles of a MessageCardData model (card_data.hpp). A search hit is
    // marked: its *_html texts, with the matches marked, are drawn instead.
    required property string username
    required property string avatar_url
    required property string time
    required property string content
    required property bool gone
    required property bool has_image
    required property string image
    required property string image_source
    required property bool has_comment
    required property string comment
    required property int same_content
    required property string same_text
    required property bool marked
    required property string username_html
    required property string content_html
    required property string comment_html
    required property string source_title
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
                source: card.avatar_url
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
                    text: card.marked ? card.username_html : card.username
                    textFormat: card.marked ? Text.RichText : Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    visible: text.length > 0
                }
                Label {
                    objectName: "time"
                    text: card.time
                    font.pixelSize: 14
                }
                // A search hit beyond the feed's items: where it comes from.
                Label {
                    objectName: "source"
                    visible: text.length > 0
                    text: card.source_title
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
                // Kept in the archive after the feed lost it.
                Label {
                    objectName: "gone"
                    visible: card.gone
                    text: "已从空间删除"
                    font.pixelSize: 12
                    color: Material.color(Material.Red, Material.Shade700)
                }
                Label {
                    objectName: "content"
                    text: card.marked ? card.content_html : card.content
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                    textFormat: card.marked ? Text.RichText : Text.PlainText
                    width: 300
                }
                ImageTile {
                    objectName: "imageTile"
                    visible: card.has_image
                    imageUrl: card.has_image ? card.image : ""
                    imageSource: card.has_image ? card.image_source : ""
                    timeText: card.time
                    actions: card.actions
                    tileSize: 300
                }
                Label {
                    objectName: "comment"
                    visible: card.has_comment
                    text: card.marked ? card.comment_html : card.comment
                    font.pixelSize: 12
                    color: Material.color(Material.Blue, Material.Shade700)
                    wrapMode: Text.Wrap
                    textFormat: card.marked ? Text.RichText : Text.PlainText
                    width: 300
                }
                // The card stands for several archived items of the same
                // text: they open in 全部动态.
                Label {
                    objectName: "same_content"
                    visible: card.same_content > 0
                    text: "<a href=\"same\">另有 " + card.same_content + " 条相同内容</a>"
                    textFormat: Text.StyledText
                    font.pixelSize: 12
                    onLinkActivated: AppController.openSameContent(card.same_text)

                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
    }
}
