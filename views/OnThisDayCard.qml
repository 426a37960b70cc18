// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The dashboard's "那年今日" card: the items posted on today's date in
// earlier years, shown only when there are any.
Pane {
    id: card

    property string archiveFile: ""
    property alias timeline: timeline

    visible: timeline.on_this_day.length > 0
    Material.elevation: 2
    padding: 16

    TimelineModel {
        id: timeline
        archive_file: card.archiveFile
    }

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            text: "那年今日"
            font.pixelSize: 18
            font.bold: true
        }
        Repeater {
            model: timeline.on_this_day.slice(0, 3)
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: modelData.time.substring(0, 10) + "  " + modelData.username
                    font.pixelSize: 12
                    color: Material.color(Material.Grey, Material.Shade700)
                }
                Label {
                    text: modelData.content
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            visible: timeline.on_this_day.length > 3
            text: "还有 " + (timeline.on_this_day.length - 3) + " 条"
            font.pixelSize: 12
        }
    }
}
