// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// "全部动态": every archived item, newest first, one card each, scrolled as
// one list whose rows the model reads a page at a time. Each card shows the
// author, the exact time, the kind, "已从空间删除" where the item is gone,
// the text with its line breaks, every picture as a grid of the local copies
// and the comment.
Item {
    id: root
    objectName: "all_items_view"

    property AllItemsModel items
    readonly property var kinds: [{ "key": "", "label": "全部类别" }, { "key": "own", "label": "说说" },
                                  { "key": "guest_book", "label": "留言" }, { "key": "forward", "label": "转发" },
                                  { "key": "other", "label": "其他" }]
    readonly property var years: {
        const out = ["全部年份"]
        const found = root.items ? root.items.years : []
        for (let i = 0; i < found.length; ++i)
            out.push(String(found[i]))
        return out
    }

    // The big picture of a grid, opened on a click.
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
                text: "全部动态"
                font.pixelSize: 20
                font.bold: true
            }
            ComboBox {
                objectName: "kind_filter"
                Layout.preferredWidth: 130
                textRole: "label"
                model: root.kinds
                onActivated: index => root.items.kind = root.kinds[index].key
            }
            ComboBox {
                objectName: "year_filter"
                Layout.preferredWidth: 120
                model: root.years
                currentIndex: root.items && root.items.year > 0 ? Math.max(0, root.years.indexOf(String(root.items.year))) : 0
                onActivated: index => root.items.year = index === 0 ? 0 : Number(currentText)
            }
            ComboBox {
                objectName: "person_filter"
                Layout.preferredWidth: 160
                textRole: "name"
                model: [{ "uin": "", "name": "所有人" }, ...(root.items ? root.items.people : [])]
                onActivated: index => root.items.person = model[index].uin
            }
            // Opened from a list card: only the items of its text.
            Button {
                objectName: "show_all_button"
                visible: root.items ? root.items.sameText.length > 0 : false
                text: "显示全部"
                flat: true
                onClicked: root.items.sameText = ""
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                running: root.items ? root.items.busy : false
                visible: running
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Label {
                objectName: "all_items_summary"
                text: root.items ? root.items.summary : ""
                font.pixelSize: 14
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }

        ListView {
            id: list
            objectName: "all_items_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: root.items
            // Rows are built a little ahead of the view, so that their pages
            // are read before they scroll in.
            cacheBuffer: 1200
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            delegate: Pane {
                id: row
                required property int index
                required property bool loaded
                // The roles of ItemCardData (card_data.hpp).
                required property string username
                required property string avatar_url
                required property string exact_time
                required property string kind_title
                required property string source_title
                required property bool gone
                required property string content
                required property var picture_sources
                required property bool has_comment
                required property string comment
                objectName: "all_items_card"
                width: ListView.view.width - 16
                padding: 14
                Material.elevation: 1
                // Until its page is read, a row keeps the height of a short card.
                implicitHeight: loaded ? cardColumn.implicitHeight + 2 * padding : 140

                ColumnLayout {
                    id: cardColumn
                    visible: row.loaded
                    width: parent.width
                    spacing: 6

                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true

                        RoundedPicture {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            source: row.avatar_url
                            radius: 20
                            fillMode: RoundedTexture.Cover
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                objectName: "author"
                                text: row.username || "（无作者）"
                                font.pixelSize: 15
                                font.bold: true
                            }
                            Label {
                                objectName: "exact_time"
                                text: row.exact_time + (row.kind_title ? " · " + row.kind_title : "") + (row.source_title ? " · " + row.source_title : "")
                                font.pixelSize: 12
                                color: Material.color(Material.Grey, Material.Shade700)
                            }
                        }
                        Label {
                            objectName: "gone"
                            visible: row.gone
                            text: "已从空间删除"
                            font.pixelSize: 12
                            color: Material.color(Material.Red, Material.Shade700)
                        }
                    }
                    Label {
                        objectName: "content"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: row.content
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                    }
                    // Every picture: a grid of up to three columns.
                    GridLayout {
                        objectName: "picture_grid"
                        visible: pictureRepeater.count > 0
                        columns: Math.min(3, Math.max(1, pictureRepeater.count))
                        columnSpacing: 6
                        rowSpacing: 6

                        Repeater {
                            id: pictureRepeater
                            model: row.picture_sources
                            delegate: Item {
                                id: cell
                                required property string modelData  // the saved copy, or empty
                                objectName: "grid_picture"
                                Layout.preferredWidth: 160
                                Layout.preferredHeight: 160

                                RoundedPicture {
                                    anchors.fill: parent
                                    visible: cell.modelData !== ""
                                    source: cell.modelData
                                    radius: 6
                                    fillMode: RoundedTexture.Cover
                                }
                                Rectangle {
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
                                        font.pixelSize: 12
                                        color: Material.color(Material.Grey, Material.Shade600)
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: cell.modelData !== ""
                                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                    onClicked: root.showPicture(cell.modelData)
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "comment"
                        Layout.fillWidth: true
                        visible: row.has_comment
                        text: "评论：" + row.comment
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Material.color(Material.Blue, Material.Shade700)
                    }
                }
                Label {
                    visible: !row.loaded
                    anchors.centerIn: parent
                    text: "正在读取…"
                    color: Material.color(Material.Grey, Material.Shade500)
                }
            }
        }
    }

    Popup {
        id: bigPicture
        objectName: "all_items_big_picture"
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
}
