// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// "说说全文": every archived 说说, newest first, whole: the time, the marks
// (私密, 已从空间删除), the text with its line breaks, a forward's original
// in a box, the pictures as a grid of their saved copies, and the comment
// thread with its pictures and replies.
Item {
    id: root
    objectName: "posts_view"

    property PostsModel posts

    function showPicture(source) {
        bigPicture.source = source
        bigPicture.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                objectName: "title"
                text: "说说全文"
                font.pixelSize: 20
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                running: root.posts ? root.posts.busy : false
                visible: running
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Label {
                objectName: "posts_summary"
                text: root.posts ? root.posts.summary : ""
                font.pixelSize: 14
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }

        Label {
            objectName: "posts_empty"
            Layout.fillWidth: true
            Layout.topMargin: 40
            visible: text !== ""
            text: root.posts ? root.posts.emptyText : ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: Material.color(Material.Grey, Material.Shade700)
        }

        ListView {
            id: list
            objectName: "posts_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: 10
            model: root.posts
            cacheBuffer: 800
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Pane {
                id: card
                required property string time
                required property string content
                required property bool isPrivate
                required property bool gone
                required property bool whole
                required property bool isForward
                required property string forwardAuthor
                required property string forwardText
                required property var pictures
                required property int commentCount
                required property CommentListModel comments
                // A card of rows a newer read replaced may outlive their
                // comments for a moment.
                readonly property int storedComments: comments ? comments.total : 0
                objectName: "post_card"
                width: ListView.view.width - 16
                padding: 14
                Material.elevation: 1

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "post_time"
                            text: card.time !== "" ? card.time : "（时间不详）"
                            font.pixelSize: 13
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        Mark {
                            objectName: "post_private"
                            visible: card.isPrivate
                            text: card.whole ? "私密" : "私密 · 无权查看全文"
                            tint: Material.Orange
                        }
                        Mark {
                            objectName: "post_gone"
                            visible: card.gone
                            text: "已从空间删除"
                            tint: Material.Red
                        }
                        Mark {
                            visible: card.isForward
                            text: "转发"
                            tint: Material.Blue
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        objectName: "post_content"
                        Layout.fillWidth: true
                        visible: card.content !== ""
                        text: card.content
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                    }
                    Label {
                        objectName: "post_cut"
                        visible: !card.whole && !card.isPrivate
                        text: "（全文没有取到，这里是开头）"
                        font.pixelSize: 12
                        color: Material.color(Material.Grey, Material.Shade600)
                    }
                    // The forwarded post: its author and text, boxed.
                    Rectangle {
                        objectName: "post_forward"
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        visible: card.isForward
                        implicitHeight: forwardColumn.implicitHeight + 20
                        radius: 6
                        color: Material.color(Material.Grey, Material.Shade50)
                        border.color: Material.color(Material.Grey, Material.Shade300)
                        ColumnLayout {
                            id: forwardColumn
                            x: 10
                            y: 10
                            width: parent.width - 20
                            spacing: 4
                            Label {
                                objectName: "forward_author"
                                Layout.fillWidth: true
                                text: "转发自 " + (card.forwardAuthor !== "" ? card.forwardAuthor : "（作者不详）")
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.bold: true
                            }
                            Label {
                                objectName: "forward_text"
                                Layout.fillWidth: true
                                visible: card.forwardText !== ""
                                text: card.forwardText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                            }
                        }
                    }
                    SavedPictureGrid {
                        objectName: "post_pictures"
                        sources: card.pictures
                        tileSize: 150
                        onOpened: source => root.showPicture(source)
                    }
                    // The comment thread.
                    ColumnLayout {
                        objectName: "post_comments"
                        Layout.fillWidth: true
                        visible: card.storedComments > 0 || card.commentCount > 0
                        spacing: 8
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Material.color(Material.Grey, Material.Shade200)
                        }
                        Label {
                            text: card.storedComments >= card.commentCount
                                  ? "评论 " + card.storedComments + " 条"
                                  : "评论 " + card.commentCount + " 条（存档中有 " + card.storedComments + " 条）"
                            font.pixelSize: 12
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        Repeater {
                            model: card.comments
                            delegate: ColumnLayout {
                                id: comment
                                required property string author
                                required property string time
                                required property string text
                                required property var pictures
                                required property ReplyListModel replies
                                objectName: "post_comment"
                                Layout.fillWidth: true
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Label {
                                        objectName: "comment_author"
                                        Layout.maximumWidth: card.width * 0.5
                                        text: comment.author
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 13
                                        font.bold: true
                                        color: Material.color(Material.Blue, Material.Shade700)
                                    }
                                    Label {
                                        text: comment.time
                                        font.pixelSize: 12
                                        color: Material.color(Material.Grey, Material.Shade600)
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                                Label {
                                    objectName: "comment_text"
                                    Layout.fillWidth: true
                                    visible: comment.text !== ""
                                    text: comment.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 14
                                }
                                SavedPictureGrid {
                                    objectName: "comment_pictures"
                                    sources: comment.pictures
                                    tileSize: 72
                                    onOpened: source => root.showPicture(source)
                                }
                                ReplyThread {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    replies: comment.replies
                                }
                            }
                        }
                        Button {
                            objectName: "more_comments"
                            visible: card.comments ? card.comments.hasMore : false
                            text: "显示全部 " + card.storedComments + " 条评论"
                            flat: true
                            font.capitalization: Font.MixedCase
                            onClicked: card.comments.expanded = true
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: bigPicture
        objectName: "posts_big_picture"
        property url source
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width * 0.8 : 800
        height: parent ? parent.height * 0.8 : 600
        modal: true
        padding: 0
        background: Rectangle { color: "#e0000000"; radius: 8 }

        Image {
            anchors.fill: parent
            anchors.margins: 10
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: bigPicture.source
        }
        MouseArea {
            anchors.fill: parent
            onClicked: bigPicture.close()
        }
    }

    // A small coloured mark beside the time.
    component Mark: Label {
        id: mark
        property int tint: Material.Grey
        font.pixelSize: 12
        leftPadding: 6
        rightPadding: 6
        topPadding: 2
        bottomPadding: 2
        color: Material.color(tint, Material.Shade800)
        background: Rectangle {
            radius: 4
            color: Material.color(mark.tint, Material.Shade50)
        }
    }
}
