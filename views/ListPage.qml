// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// The paginated list view: the title row with the export menu, the current
// page's cards two per row, and the page row. Everything it shows comes from
// its PaginatedContainer.
Item {
    id: page

    property PaginatedContainer container

    // For tests: the export menu and its entries.
    property alias exportMenu: exportMenu
    property alias exportButton: exportButton

    // A new page starts at its top.
    Connections {
        target: page.container
        function onPageChanged() { scroller.ScrollBar.vertical.position = 0 }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        // Title on the left; "导出为" and the export menu on the right.
        RowLayout {
            Layout.fillWidth: true

            Label {
                objectName: "title"
                text: page.container ? page.container.title : ""
                font.pixelSize: 20
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            Label {
                text: "导出为"
            }
            ToolButton {
                id: exportButton
                objectName: "exportButton"
                hoverEnabled: true
                ToolTip.text: "导出为"
                // Not over the menu it opened.
                ToolTip.visible: hovered && !exportMenu.visible
                ToolTip.delay: 500
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    ExportIcon {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        color: exportButton.Material.foreground
                    }
                }
                onClicked: exportMenu.open()

                Menu {
                    id: exportMenu
                    objectName: "exportMenu"
                    y: exportButton.height

                    Instantiator {
                        model: page.container ? page.container.exportEntries : []
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: page.container.startExport(modelData.kind)
                        }
                        onObjectAdded: (index, object) => exportMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => exportMenu.removeItem(object)
                    }
                }
            }
        }

        // The current page (the view's own content area), padding 10.
        ScrollView {
            id: scroller
            objectName: "contentScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Column {
                id: contentArea
                objectName: "contentArea"
                width: scroller.availableWidth
                padding: 10
                spacing: 10

                Repeater {
                    id: rows
                    objectName: "rows"
                    model: page.container ? page.container.pageRows : []

                    delegate: RowLayout {
                        id: cardRow
                        required property var modelData
                        objectName: "cardRow"
                        width: contentArea.width - 2 * contentArea.padding
                        spacing: 10

                        // The row's cards; their roles fill the cards' required properties.
                        Repeater {
                            model: cardRow.modelData
                            delegate: page.container && page.container.showsUsers ? userCard : messageCard
                        }
                    }
                }

                Label {
                    objectName: "emptyText"
                    visible: page.container ? page.container.pageEmpty : false
                    text: "没有更多数据了"
                    font.pixelSize: 16
                }
            }
        }

        // The page row.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10

            PageButton {
                id: prevButton
                objectName: "prev_button"
                text: "<"
                enabled: page.container ? page.container.prevEnabled : false
                onClicked: page.container.previousPage()
            }
            Label {
                objectName: "page_info"
                text: page.container ? page.container.pageInfo : ""
            }
            PageButton {
                id: nextButton
                objectName: "next_button"
                text: ">"
                enabled: page.container ? page.container.nextEnabled : false
                onClicked: page.container.nextPage()
            }
            TextField {
                id: pageInput
                objectName: "page_input"
                Layout.preferredWidth: 120
                // Room above the number for the label while it is typed.
                topPadding: 22
                // The label is the placeholder while the field is empty and
                // stays above the number once something is typed (or the
                // field has the focus), as Material's floating labels do.
                readonly property bool labelFloats: activeFocus || text.length > 0
                placeholderText: labelFloats ? "" : "跳转到页数"
                onAccepted: page.container.jumpToPage(text)

                Label {
                    objectName: "page_input_label"
                    visible: pageInput.labelFloats
                    y: 4
                    text: "跳转到页数"
                    font.pixelSize: 11
                    color: pageInput.activeFocus ? pageInput.Material.accentColor : pageInput.Material.hintTextColor
                }
            }
            PageButton {
                objectName: "jump_button"
                text: "跳转"
                onClicked: page.container.jumpToPage(pageInput.text)
            }
        }
    }

    Component {
        id: userCard
        UserCard {
            objectName: "card"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
        }
    }
    Component {
        id: messageCard
        MessageCard {
            objectName: "card"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            actions: page.container ? page.container.imageActions : null
        }
    }

    // The page row's buttons, in the style of the window's other buttons:
    // white and blue when they can be pressed, flat grey when not.
    component PageButton: Button {
        font.capitalization: Font.MixedCase
        Material.background: "white"
        Material.foreground: Material.color(Material.Blue, Material.Shade700)
    }
}
