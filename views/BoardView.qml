// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// "留言板": every archived message, newest first: who wrote it and when,
// "悄悄话" where it is private, the text with its line breaks, and the
// replies under it.
Item {
    id: root
    objectName: "board_view"

    property BoardModel board

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                objectName: "title"
                text: "留言板"
                font.pixelSize: 20
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                running: root.board ? root.board.busy : false
                visible: running
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Label {
                objectName: "board_summary"
                text: root.board ? root.board.summary : ""
                font.pixelSize: 14
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }

        Label {
            objectName: "board_empty"
            Layout.fillWidth: true
            Layout.topMargin: 40
            visible: text !== ""
            text: root.board ? root.board.emptyText : ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: Material.color(Material.Grey, Material.Shade700)
        }

        ListView {
            objectName: "board_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: 10
            model: root.board
            cacheBuffer: 800
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Pane {
                id: message
                required property string author
                required property string time
                required property string text
                required property bool isPrivate
                required property int replyCount
                required property ReplyListModel replies
                objectName: "board_message"
                width: ListView.view.width - 16
                padding: 14
                Material.elevation: 1

                ColumnLayout {
                    width: parent.width
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "message_author"
                            Layout.maximumWidth: message.width * 0.5
                            text: message.author !== "" ? message.author : "（无名）"
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.bold: true
                        }
                        Label {
                            objectName: "message_time"
                            text: message.time
                            font.pixelSize: 12
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        Label {
                            objectName: "message_private"
                            visible: message.isPrivate
                            text: "悄悄话 · 仅主人可见"
                            font.pixelSize: 12
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 2
                            bottomPadding: 2
                            color: Material.color(Material.Orange, Material.Shade800)
                            background: Rectangle {
                                radius: 4
                                color: Material.color(Material.Orange, Material.Shade50)
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        objectName: "message_text"
                        Layout.fillWidth: true
                        visible: message.text !== ""
                        text: message.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                    }
                    Label {
                        visible: message.replyCount > 0
                        text: "回复 " + message.replyCount + " 条"
                        font.pixelSize: 12
                        color: Material.color(Material.Grey, Material.Shade700)
                    }
                    ReplyThread {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        replies: message.replies
                    }
                }
            }
        }
    }
}
