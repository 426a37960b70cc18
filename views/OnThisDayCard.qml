// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The dashboard's "那年今日" card: the items posted on today's date in
// earlier years, shown only when there are any.
DashCard {
    id: card

    property TimelineModel timeline
    readonly property int itemCount: timeline ? timeline.thisDayCount : 0

    visible: itemCount > 0

    // Scrolls when the entries are more than the card's height; each entry
    // opens its item on the search page.
    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 8

            Label {
                text: "那年今日"
                font.pixelSize: 18
                font.bold: true
            }
            Repeater {
                // The first three, with the roles of MessageCardData.
                model: card.timeline ? card.timeline.thisDayFirst : 0
                delegate: ItemDelegate {
                    id: memory
                    required property var item_id
                    required property string time
                    required property string username
                    required property string content
                    required property string source_title
                    objectName: "on_this_day_item"
                    Layout.fillWidth: true
                    padding: 4
                    hoverEnabled: true
                    ToolTip.text: "打开这条内容"
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    onClicked: AppController.openItem(memory.item_id)

                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: memory.time.substring(0, 10) + "  " + memory.username
                                  + (memory.source_title ? "  · " + memory.source_title : "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: memory.content
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            Label {
                visible: card.itemCount > 3
                text: "还有 " + (card.itemCount - 3) + " 条"
                font.pixelSize: 12
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }
    }
}
