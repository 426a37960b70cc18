// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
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

    property SearchResults results
    readonly property var kinds: [{ "key": "", "label": "全部类别" }, { "key": "own", "label": "说说" },
                                  { "key": "guest_book", "label": "留言" }, { "key": "forward", "label": "转发" },
                                  { "key": "other", "label": "其他" }]
    // The years and months that have items, as the archive tells them.
    readonly property var years: {
        const out = ["全部年份"]
        const found = page.results ? page.results.years : []
        for (let i = 0; i < found.length; ++i)
            out.push(String(found[i]))
        return out
    }
    readonly property var months: page.results ? page.results.months : []

    // A new page starts at its top.
    Connections {
        target: page.results
        function onResultsChanged() { scroller.ScrollBar.vertical.position = 0 }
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
                // Starts with the text typed in the search bar.
                Component.onCompleted: {
                    text = page.results ? page.results.text : ""
                    cursorPosition = text.length
                    forceActiveFocus()
                }
                onTextChanged: {
                    if (!page.results)
                        return
                    // Typing searches the archive again, not the one item opened.
                    if (text !== page.results.text)
                        page.results.itemId = 0
                    page.results.text = text
                }
            }
            BusyIndicator {
                running: page.results ? page.results.busy : false
                visible: running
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
                model: page.years
                currentIndex: page.results && page.results.year > 0 ? Math.max(0, page.years.indexOf(String(page.results.year))) : 0
                onActivated: index => page.results.year = index === 0 ? 0 : Number(currentText)
            }
            ComboBox {
                objectName: "month_filter"
                Layout.preferredWidth: 130
                enabled: page.results ? page.results.year > 0 : false
                model: ["全部月份", ...page.months.map(m => m + "月")]
                currentIndex: page.results && page.results.month > 0 ? page.months.indexOf(page.results.month) + 1 : 0
                onActivated: index => page.results.month = index === 0 ? 0 : page.months[index - 1]
            }
            ComboBox {
                objectName: "person_filter"
                Layout.preferredWidth: 160
                textRole: "name"
                model: [{ "uin": "", "name": "所有人" }, ...(page.results ? page.results.people : [])]
                onActivated: index => page.results.person = model[index].uin
            }
            ComboBox {
                objectName: "kind_filter"
                Layout.preferredWidth: 130
                textRole: "label"
                model: page.kinds
                onActivated: index => page.results.kind = page.kinds[index].key
            }
            CheckBox {
                objectName: "pictures_filter"
                text: "只看有图片的"
                onToggled: page.results.picturesOnly = checked
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "match_count"
                text: page.results ? page.results.summary : ""
                textFormat: Text.PlainText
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
                    model: page.results ? page.results.pageRows : []

                    delegate: RowLayout {
                        id: cardRow
                        required property var modelData
                        width: contentArea.width - 2 * contentArea.padding
                        spacing: 10

                        Repeater {
                            model: cardRow.modelData
                            // Its roles fill the card's required properties.
                            delegate: MessageCard {
                                objectName: "card"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                            }
                        }
                    }
                }

                Label {
                    objectName: "no_match"
                    visible: page.results ? page.results.total === 0 && !page.results.busy && page.results.summary.length > 0 : false
                    text: "没有找到匹配的内容"
                    font.pixelSize: 16
                }
            }
        }

        // The page row, as the lists have it.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10

            PageButton {
                objectName: "prev_button"
                text: "<"
                enabled: page.results ? page.results.currentPage > 1 : false
                onClicked: page.results.previousPage()
            }
            Label {
                objectName: "page_info"
                text: page.results ? page.results.pageInfo : ""
            }
            PageButton {
                objectName: "next_button"
                text: ">"
                enabled: page.results ? page.results.currentPage < page.results.totalPages : false
                onClicked: page.results.nextPage()
            }
        }
    }

    component PageButton: Button {
        font.capitalization: Font.MixedCase
        Material.background: "white"
        Material.foreground: Material.color(Material.Blue, Material.Shade700)
    }
}
