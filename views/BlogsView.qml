// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// 日志: the blogs by year (title, date, category, comments); one opened
// shows its title, time, category, body and comments. The body is rich
// text only after the allow-list, its pictures drawn from their saved
// files; a link opens in the system browser when it is http(s). Esc goes
// back to the list.
Item {
    id: blogsPage
    objectName: "blogs_view"

    property BlogsViewModel blogs
    readonly property bool blogOpen: !!blogs && blogs.opened >= 0
    readonly property color greyText: Material.color(Material.Grey, Material.Shade700)

    // The parts that are not empty, with " · " between them.
    function joined(parts) {
        let out = ""
        for (let i = 0; i < parts.length; ++i) {
            if (parts[i] === "")
                continue
            out += (out === "" ? "" : " · ") + parts[i]
        }
        return out
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: !blogsPage.blogs || (blogsPage.blogs.busy && blogList.count === 0)
        visible: running
    }
    Label {
        objectName: "blogs_note"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        visible: !!blogsPage.blogs && !blogsPage.blogs.busy && blogsPage.blogs.note !== ""
        text: blogsPage.blogs ? blogsPage.blogs.note : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: blogsPage.greyText
    }

    Shortcut {
        sequence: "Esc"
        enabled: blogsPage.blogOpen
        onActivated: blogsPage.blogs.back()
    }

    // The list's title, as the other views have theirs.
    Label {
        id: viewTitle
        objectName: "blogs_title"
        visible: !blogsPage.blogOpen
        text: "日志"
        font.pixelSize: 20
        font.bold: true
    }

    ListView {
        id: blogList
        objectName: "blog_list"
        anchors.top: viewTitle.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        visible: !blogsPage.blogOpen
        clip: true
        model: blogsPage.blogs ? blogsPage.blogs.blogs : null
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // Each year starts with its heading.
        delegate: Column {
            id: blogEntry
            required property int index
            required property string blogTitle
            required property string blogTime
            required property string blogCategory
            required property string blogYear
            required property bool startsYear
            required property int commentCount
            objectName: "blog_entry"
            width: blogList.width

            Label {
                objectName: "blog_year"
                visible: blogEntry.startsYear
                topPadding: blogEntry.index === 0 ? 0 : 14
                bottomPadding: 4
                text: blogEntry.blogYear
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: Material.color(Material.Blue, Material.Shade700)
            }
            ItemDelegate {
                objectName: "blog_row"
                width: parent.width
                contentItem: Column {
                    spacing: 2
                    Label {
                        width: parent.width
                        text: blogEntry.blogTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                    }
                    Label {
                        width: parent.width
                        text: blogsPage.joined([blogEntry.blogTime, blogEntry.blogCategory, blogEntry.commentCount + " 条评论"])
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: blogsPage.greyText
                    }
                }
                onClicked: blogsPage.blogs.openBlog(blogEntry.index)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: blogsPage.blogOpen
        spacing: 8

        Button {
            objectName: "blog_back"
            text: "← 返回日志列表"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: blogsPage.blogs.back()
        }

        // The blog (its first row), then its comments.
        ListView {
            id: reader
            objectName: "blog_reader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.rightMargin: 14
            clip: true
            model: blogsPage.blogs ? blogsPage.blogs.reader : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            spacing: 10

            delegate: Column {
                id: readerRow
                required property bool isBlog
                required property string commentWho
                required property string commentTime
                required property string commentText
                width: reader.width
                spacing: 8

                Label {
                    objectName: "blog_title"
                    visible: readerRow.isBlog
                    width: parent.width
                    text: blogsPage.blogs ? blogsPage.blogs.openedTitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    font.bold: true
                }
                Label {
                    objectName: "blog_meta"
                    visible: readerRow.isBlog
                    width: parent.width
                    text: blogsPage.blogs ? blogsPage.joined([blogsPage.blogs.openedTime, blogsPage.blogs.openedCategory]) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: blogsPage.greyText
                }
                BusyIndicator {
                    visible: readerRow.isBlog && !!blogsPage.blogs && blogsPage.blogs.bodyBusy
                    running: visible
                }
                Text {
                    id: body
                    objectName: "blog_body"
                    visible: readerRow.isBlog
                    width: parent.width
                    text: readerRow.isBlog && blogsPage.blogs ? blogsPage.blogs.openedBody : ""
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    lineHeight: 1.3
                    onLinkActivated: link => blogsPage.blogs.openLink(link)
                    HoverHandler {
                        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
                Label {
                    objectName: "blog_comments_title"
                    visible: readerRow.isBlog
                    topPadding: 16
                    bottomPadding: 4
                    text: "评论（" + (blogsPage.blogs ? blogsPage.blogs.openedComments : 0) + "）"
                    font.pixelSize: 16
                    font.bold: true
                }

                Row {
                    objectName: "blog_comment"
                    visible: !readerRow.isBlog
                    spacing: 8
                    Label {
                        text: readerRow.commentWho
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 13
                    }
                    Label {
                        text: readerRow.commentTime
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: blogsPage.greyText
                    }
                }
                Label {
                    visible: !readerRow.isBlog
                    width: parent.width
                    text: readerRow.commentText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                }
            }
        }
    }
}
