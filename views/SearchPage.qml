// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The search over the whole archive: the search field, the filters, the
// number of matches, the matching items as message cards two per row, and
// the page row. Everything it shows comes from its SearchResults.
Item {
    id: page

    property alias results: results
    property string archiveFile: ""
    // The people to filter by: maps with uin and name.
    property var people: []

    SearchResults {
        id: results
        archive_file: page.archiveFile
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            TextField {
                id: searchField
                objectName: "search_field"
                Layout.fillWidth: true
                placeholderText: "搜索说说、评论和好友名字"
                selectByMouse: true
                focus: true
                onTextChanged: results.text = text
            }
            BusyIndicator {
                running: results.busy
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
        }

        // The filters: year, month, person, kind, pictures only.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            ComboBox {
                objectName: "year_filter"
                Layout.preferredWidth: 120
                model: {
                    const years = ["全部年份"]
                    const now = new Date().getFullYear()
                    for (let y = now; y >= 2005; --y)
                        years.push(String(y))
                    return years
                }
                onActivated: index => results.year = index === 0 ? 0 : Number(currentText)
            }
            ComboBox {
                objectName: "month_filter"
                Layout.preferredWidth: 110
                enabled: results.year > 0
                model: ["全部月份", "1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"]
                onActivated: index => results.month = index
            }
            ComboBox {
                objectName: "person_filter"
                Layout.preferredWidth: 160
                textRole: "name"
                model: [{ "uin": "", "name": "所有人" }].concat(page.people)
                onActivated: index => results.person = model[index].uin
            }
            ComboBox {
                objectName: "kind_filter"
                Layout.preferredWidth: 110
                textRole: "label"
                model: [{ "key": "", "label": "全部类别" }, { "key": "own", "label": "说说" },
                        { "key": "guest_book", "label": "留言" }, { "key": "forward", "label": "转发" },
                        { "key": "other", "label": "其他" }]
                onActivated: index => results.kind = model[index].key
            }
            CheckBox {
                objectName: "pictures_filter"
                text: "只看有图片的"
                onToggled: results.pictures_only = checked
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "match_count"
                text: results.summary
                font.pixelSize: 14
                color: Material.color(Material.Blue, Material.Shade700)
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Column {
                id: contentArea
                width: scroller.availableWidth
                padding: 10
                spacing: 10

                Repeater {
                    objectName: "rows"
                    model: results.page_rows

                    delegate: RowLayout {
                        id: cardRow
                        required property var modelData
                        width: contentArea.width - 2 * contentArea.padding
                        spacing: 10

                        Repeater {
                            model: cardRow.modelData
                            delegate: MessageCard {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                                entry: modelData
                            }
                        }
                    }
                }

                Label {
                    visible: results.total === 0 && !results.busy && results.summary.length > 0
                    text: "没有找到匹配的内容"
                    font.pixelSize: 16
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10

            Button {
                objectName: "prev_button"
                text: "<"
                enabled: results.current_page > 1
                onClicked: results.previous_page()
            }
            Label {
                objectName: "page_info"
                text: results.total_pages > 0 ? "第 " + results.current_page + " 页 / 共 " + results.total_pages + " 页" : ""
            }
            Button {
                objectName: "next_button"
                text: ">"
                enabled: results.current_page < results.total_pages
                onClicked: results.next_page()
            }
        }
    }
}
