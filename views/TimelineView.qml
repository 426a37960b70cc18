// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The archive over time: a bar per month from the first item to the last
// (all kinds or one), a click on a bar lists that month's items, and below
// it the summary of each year.
Item {
    id: view

    property TimelineModel timeline
    // A month was clicked: its items are to be shown.
    signal monthChosen(int year, int month)

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "时间线"
                font.pixelSize: 20
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            ComboBox {
                objectName: "timeline_kind"
                Layout.preferredWidth: 120
                textRole: "label"
                model: [{ "key": "", "label": "全部类别" }, { "key": "own", "label": "说说" },
                        { "key": "guest_book", "label": "留言" }, { "key": "forward", "label": "转发" },
                        { "key": "other", "label": "其他" }]
                onActivated: index => view.timeline.kind = model[index].key
            }
        }

        // The chart: one bar per month, the year written under each January.
        Item {
            id: chart
            objectName: "timeline_chart"
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            readonly property var months: view.timeline ? view.timeline.months : []
            readonly property int busiest: view.timeline ? view.timeline.busiestMonth : 0
            readonly property int count: months.length
            readonly property real slot: count > 0 ? width / count : width
            readonly property real plotHeight: height - 24

            Rectangle {
                y: chart.plotHeight
                width: chart.width
                height: 1
                color: "#b0bec5"
            }
            Repeater {
                model: chart.months
                delegate: Item {
                    id: month
                    required property var modelData
                    required property int index
                    x: index * chart.slot
                    width: chart.slot
                    height: chart.height

                    Rectangle {
                        objectName: "month_bar"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.max(1, chart.slot * 0.8)
                        height: chart.busiest > 0 ? chart.plotHeight * month.modelData.items / chart.busiest : 0
                        y: chart.plotHeight - height
                        color: barArea.containsMouse ? Material.color(Material.Orange) : Material.color(Material.Blue)
                    }
                    Label {
                        visible: month.modelData.month === 1 || month.index === 0
                        y: chart.plotHeight + 4
                        text: month.modelData.year
                        font.pixelSize: 11
                    }
                    MouseArea {
                        id: barArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: view.monthChosen(month.modelData.year, month.modelData.month)
                        ToolTip.visible: containsMouse
                        ToolTip.text: month.modelData.label + "：" + month.modelData.items + " 条"
                    }
                }
            }
        }

        Label {
            text: "每年"
            font.pixelSize: 16
            font.bold: true
        }
        ListView {
            objectName: "year_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: view.timeline ? view.timeline.years : []
            delegate: RowLayout {
                id: year
                required property var modelData
                width: ListView.view.width
                spacing: 16
                Label {
                    text: year.modelData.year + " 年"
                    font.bold: true
                    Layout.preferredWidth: 70
                }
                Label {
                    text: year.modelData.items + " 条"
                    Layout.preferredWidth: 80
                }
                Label {
                    text: year.modelData.pictures + " 张图片"
                    Layout.preferredWidth: 100
                }
                Label {
                    text: year.modelData.people_text.length > 0 ? "遇见最多：" + year.modelData.people_text : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
