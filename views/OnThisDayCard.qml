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
    readonly property var items: timeline ? timeline.thisDayItems : []

    visible: items.length > 0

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
                model: card.items.slice(0, 3)
                delegate: ItemDelegate {
                    id: memory
                    required property var modelData
                    objectName: "on_this_day_item"
                    Layout.fillWidth: true
                    padding: 4
                    hoverEnabled: true
                    ToolTip.text: "打开这条内容"
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    onClicked: AppController.openItem(memory.modelData.item_id)

                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: memory.modelData.time.substring(0, 10) + "  " + memory.modelData.username
                                  + (memory.modelData.source_title ? "  · " + memory.modelData.source_title : "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: memory.modelData.content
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
                visible: card.items.length > 3
                text: "还有 " + (card.items.length - 3) + " 条"
                font.pixelSize: 12
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }
    }
}
