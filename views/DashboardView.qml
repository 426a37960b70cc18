// SPDX-License-Identifier: GPL-3.0-or-later
// The summary dashboard: the greeting and interaction cards on the first row
// (4 and 8 of 12 columns, 300 high), the first-post panel and the friend
// ranking on the second (8 and 4 columns, filling the rest).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

Item {
    id: root
    objectName: "dashboard_view"

    property Dashboard dashboard
    readonly property real gap: 20
    readonly property real gridColumn: (width - gap) / 12

    // The second row keeps a height where its cards show whole; a content
    // area shorter than that (the picture download's bar below it, a small
    // window) scrolls instead of squeezing them.
    readonly property real secondRowMinimum: 260

    Flickable {
        id: dashFlick
        objectName: "dashboard_flick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, 300 + root.gap + root.secondRowMinimum)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: dashFlick.contentHeight > dashFlick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            width: dashFlick.width
            height: dashFlick.contentHeight
            spacing: root.gap

            // Row 1
            Item {
                width: parent.width
                height: 300

                // Greeting card
                DashCard {
                    objectName: "greeting_card"
                    width: root.gridColumn * 4
                    height: parent.height

                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 12

                        // The circle avatar (radius 40) with the username behind it.
                        Item {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 80
                            implicitHeight: 80

                            Rectangle {
                                objectName: "avatar_fallback"
                                anchors.fill: parent
                                radius: 40
                                color: Material.color(Material.Blue, Material.Shade100)
                                visible: avatar.status !== Image.Ready
                                Label {
                                    anchors.centerIn: parent
                                    width: parent.width - 8
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    text: root.dashboard ? root.dashboard.username : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16
                                }
                            }
                            Image {
                                id: avatar
                                objectName: "greeting_avatar"
                                anchors.fill: parent
                                sourceSize.width: 80
                                sourceSize.height: 80
                                source: root.dashboard && root.dashboard.avatarUrl !== ""
                                        ? AppController.rounded(root.dashboard.avatarUrl, 40) : ""
                            }
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: "你好！"
                            font.pixelSize: 16
                        }
                        Label {
                            objectName: "greeting_name"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: parent.width
                            elide: Text.ElideRight
                            text: root.dashboard ? root.dashboard.username : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.bold: true
                        }
                        // Reads the whole feed again, merged into the archive.
                        Button {
                            objectName: "full_harvest"
                            Layout.alignment: Qt.AlignHCenter
                            visible: AppController.online
                            enabled: !AppController.harvestRunning
                            flat: true
                            font.capitalization: Font.MixedCase
                            text: AppController.harvestRunning ? "获取中..." : "完整重新获取"
                            onClicked: AppController.fullHarvest()
                        }
                        // index.html in the account's directory, in the system browser.
                        Button {
                            objectName: "open_offline_site"
                            Layout.alignment: Qt.AlignHCenter
                            enabled: !AppController.harvestRunning
                            flat: true
                            font.capitalization: Font.MixedCase
                            text: "在浏览器中打开离线存档"
                            onClicked: AppController.openOfflineSite()
                        }
                    }
                }

                // Interaction card
                DashCard {
                    objectName: "interaction_card"
                    x: root.gridColumn * 4 + root.gap
                    width: parent.width - x
                    height: parent.height

                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 10

                        Label {
                            text: "自空间交互以来："
                            font.pixelSize: 24
                            font.bold: true
                        }
                        Repeater {
                            model: root.dashboard ? root.dashboard.interactionLines : []
                            delegate: Label {
                                required property var modelData
                                required property int index
                                objectName: "interaction_line_" + (index + 2)
                                Layout.fillWidth: true
                                textFormat: Text.StyledText
                                wrapMode: Text.Wrap
                                text: modelData.html
                                font.pixelSize: 20
                            }
                        }
                    }
                }
            }

            // Row 2
            Item {
                width: parent.width
                height: parent.height - 300 - root.gap

                // First-post panel; beside it "那年今日" when there are such items.
                ColumnLayout {
                    objectName: "first_post_panel"
                    width: memories.visible ? root.gridColumn * 4 : root.gridColumn * 8
                    height: parent.height
                    spacing: 8

                    Label {
                        text: "你发布的第一条说说是："
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 5
                        color: Material.color(Material.Blue, Material.Shade50)

                        Flickable {
                            id: postFlick
                            anchors.fill: parent
                            anchors.margins: 10
                            clip: true
                            contentHeight: postColumn.implicitHeight
                            boundsBehavior: Flickable.StopAtBounds

                            ColumnLayout {
                                id: postColumn
                                width: postFlick.width
                                spacing: 6
                                Label {
                                    objectName: "first_post_time"
                                    Layout.fillWidth: true
                                    text: root.dashboard ? root.dashboard.firstPostTime : ""
                                    font.pixelSize: 14
                                    color: Material.color(Material.Grey, Material.Shade700)
                                }
                                Label {
                                    objectName: "first_post_content"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: root.dashboard ? root.dashboard.firstPostContent : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 20
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "quotation"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: root.dashboard ? root.dashboard.quotation : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                    }
                }

                OnThisDayCard {
                    id: memories
                    objectName: "on_this_day_card"
                    x: root.gridColumn * 4 + root.gap
                    width: root.gridColumn * 4 - root.gap
                    height: parent.height
                    timeline: root.dashboard ? root.dashboard.memories : null
                }

                // Friend ranking card
                DashCard {
                    objectName: "ranking_card"
                    x: root.gridColumn * 8 + root.gap
                    width: parent.width - x
                    height: parent.height

                    Flickable {
                        id: rankFlick
                        anchors.fill: parent
                        anchors.margins: 10
                        clip: true
                        contentHeight: rankColumn.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: rankFlick.contentHeight > rankFlick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                        ColumnLayout {
                            id: rankColumn
                            width: rankFlick.width
                            spacing: 6

                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: "好友交互排行榜"
                                font.pixelSize: 18
                                font.bold: true
                            }
                            // The widest position ("10." among ten), so that
                            // every number takes the same room and the avatars
                            // line up.
                            TextMetrics {
                                id: positionMetrics
                                font.pixelSize: 14
                                text: (root.dashboard ? root.dashboard.rankingCount : 0) + "."
                            }
                            Repeater {
                                model: root.dashboard ? root.dashboard.ranking : 0
                                // The roles of RankingEntryData.
                                delegate: RowLayout {
                                    id: rankRow
                                    required property int position
                                    required property string avatar_url
                                    required property string name_text
                                    required property string count_text
                                    objectName: "ranking_row_" + position
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Label {
                                        Layout.preferredWidth: Math.ceil(positionMetrics.advanceWidth)
                                        horizontalAlignment: Text.AlignRight
                                        text: rankRow.position + "."
                                        font.pixelSize: 14
                                    }
                                    Image {
                                        objectName: "ranking_avatar"
                                        Layout.preferredWidth: 40
                                        Layout.preferredHeight: 40
                                        sourceSize.width: 40
                                        sourceSize.height: 40
                                        source: AppController.rounded(rankRow.avatar_url, 100)
                                    }
                                    // "@{username} 交互{count}次": a long name is
                                    // cut short, the count always shows whole.
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        TextMetrics {
                                            id: nameMetrics
                                            font.pixelSize: 14
                                            text: rankRow.name_text
                                        }
                                        // Its whole width when the row has room,
                                        // else what the count leaves over.
                                        Label {
                                            objectName: "ranking_name"
                                            Layout.preferredWidth: Math.max(0, Math.min(Math.ceil(nameMetrics.advanceWidth) + 1,
                                                                                        rankColumn.width - positionMetrics.advanceWidth
                                                                                        - 40 - 2 * 8 - countLabel.implicitWidth - 2))
                                            elide: Text.ElideRight
                                            text: rankRow.name_text
                                            textFormat: Text.PlainText
                                            font.pixelSize: 14
                                        }
                                        Label {
                                            id: countLabel
                                            objectName: "ranking_count"
                                            text: rankRow.count_text
                                            font.pixelSize: 14
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
