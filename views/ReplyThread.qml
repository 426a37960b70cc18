// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The replies under a comment or a board message, indented under a thin
// line: who replied, when, and the text with its line breaks.
ColumnLayout {
    id: root

    property ReplyListModel replies

    visible: replyRepeater.count > 0
    spacing: 4

    Repeater {
        id: replyRepeater
        model: root.replies
        delegate: Item {
            id: reply
            required property string author
            required property string time
            required property string text
            objectName: "reply"
            Layout.fillWidth: true
            implicitHeight: replyColumn.implicitHeight

            Rectangle {
                width: 2
                height: parent.height
                color: Material.color(Material.Blue, Material.Shade100)
            }
            ColumnLayout {
                id: replyColumn
                x: 12
                width: parent.width - 12
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: reply.author + (reply.time !== "" ? "  ·  " + reply.time : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
                Label {
                    objectName: "reply_text"
                    Layout.fillWidth: true
                    text: reply.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
            }
        }
    }
}
