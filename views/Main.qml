// SPDX-License-Identifier: GPL-3.0-or-later
// The window and its fixed frame: the left panel with the user badge and the
// nine tab buttons, the content area, and the status line `log_list`.
// Everything it shows comes from the application controller, the singleton
// `AppController`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

ApplicationWindow {
    id: page
    objectName: "page"
    title: AppController.title
    width: 1200
    height: 700
    minimumHeight: 700
    minimumWidth: 1200
    visible: false

    Material.theme: Material.Light
    Material.primary: Material.Blue
    Material.accent: Material.Blue
    color: Material.color(Material.Grey, Material.Shade100)

    // The status line's colour words as Material colours.
    function levelColor(word) {
        switch (word) {
        case "green": return Material.color(Material.Green)
        case "red": return Material.color(Material.Red)
        // A darker shade of yellow, so that the line stays readable on the
        // light window background.
        case "yellow": return Material.color(Material.Yellow, Material.Shade800)
        default: return Material.color(Material.Blue)
        }
    }

    // The QML file of a view kind and the property that takes its object.
    function viewFile(kind) {
        switch (kind) {
        case AppController.Login: return "LoginView.qml"
        case AppController.Dashboard: return "DashboardView.qml"
        case AppController.List: return "ListPage.qml"
        case AppController.Pictures: return "PictureWall.qml"
        case AppController.Search: return "SearchPage.qml"
        case AppController.Timeline: return "TimelineView.qml"
        case AppController.AllItems: return "AllItemsView.qml"
        case AppController.AllPictures: return "AllPicturesWall.qml"
        case AppController.Posts: return "PostsView.qml"
        case AppController.Albums: return "AlbumsView.qml"
        case AppController.Board: return "BoardView.qml"
        case AppController.Blogs: return "BlogsView.qml"
        default: return "AnnouncementView.qml"
        }
    }
    function viewProperty(kind) {
        switch (kind) {
        case AppController.Login: return "page"
        case AppController.Dashboard: return "dashboard"
        case AppController.List: return "container"
        case AppController.Pictures: return "wall"
        case AppController.Search: return "results"
        case AppController.Timeline: return "timeline"
        case AppController.AllItems: return "items"
        case AppController.AllPictures: return "pictures"
        case AppController.Posts: return "posts"
        case AppController.Albums: return "albums"
        case AppController.Board: return "board"
        case AppController.Blogs: return "blogs"
        default: return ""
        }
    }
    // The views above which the search bar stands (the search page has a
    // field of its own).
    readonly property var searchableViews: [AppController.Dashboard, AppController.List, AppController.Pictures,
                                            AppController.Timeline, AppController.AllItems, AppController.AllPictures,
                                            AppController.Posts, AppController.Albums, AppController.Board,
                                            AppController.Blogs]

    // Every navigation builds the view afresh.
    function showView() {
        const props = {}
        const name = viewProperty(AppController.viewKind)
        if (name !== "")
            props[name] = AppController.view
        contentLoader.source = ""
        contentLoader.setSource(viewFile(AppController.viewKind), props)
    }

    Connections {
        target: AppController
        function onViewChanged() { page.showView() }
    }
    // A month of the timeline was clicked: its items.
    Connections {
        target: contentLoader.item
        ignoreUnknownSignals: true
        function onMonthChosen(year, month) { AppController.openMonth(year, month) }
    }
    Component.onCompleted: showView()

    // `dlg_modal`, the logout confirmation, built once; the controller opens
    // and closes it.
    Dialog {
        id: dlg_modal
        objectName: "dlg_modal"
        title: "TIPS"
        modal: true
        anchors.centerIn: parent
        closePolicy: Popup.NoAutoClose
        // Drawn plainly so that every renderer shows the same surface.
        background: Rectangle {
            color: "white"
            radius: 8
            border.color: "#dde3ea"
        }

        Label { text: "确定要退出登录吗？" }

        // Inside the dialog: a modal popup blocks the window's shortcuts.
        // Esc answers "No"; Enter the focused button, else the default "Yes".
        Shortcut {
            sequence: "Esc"
            enabled: dlg_modal.visible
            onActivated: AppController.handleClose(AppController.No)
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: dlg_modal.visible
            onActivated: AppController.handleClose(dlgNo.activeFocus ? AppController.No : AppController.Yes)
        }

        // The button roles are QPlatformDialogHelper's, which Qt 6.4's type
        // information does not attach to DialogButtonBox: qmllint cannot see
        // them (the "type" lines below).
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            Button {
                id: dlgYes
                objectName: "dlg_yes"
                text: "Yes"
                // The default: Enter answers it unless "No" has the focus.
                highlighted: true
                flat: true
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
                onClicked: AppController.handleClose(AppController.Yes)
            }
            Button {
                id: dlgNo
                objectName: "dlg_no"
                text: "No"
                flat: true
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
                onClicked: AppController.handleClose(AppController.No)
            }
        }
    }

    // Ctrl+Q closes the window; while a harvest or a download runs it asks first.
    Shortcut {
        objectName: "quit_shortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: {
            if (AppController.harvestRunning || AppController.pictures.running)
                quitDialog.open()
            else
                page.close()
        }
    }
    Dialog {
        id: quitDialog
        objectName: "quit_dialog"
        title: "TIPS"
        modal: true
        anchors.centerIn: parent
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            color: "white"
            radius: 8
            border.color: "#dde3ea"
        }

        Label { text: AppController.harvestRunning ? "正在获取内容，确定要退出吗？" : "正在下载图片，确定要退出吗？" }

        Shortcut {
            sequence: "Esc"
            enabled: quitDialog.visible
            onActivated: quitDialog.close()
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: quitDialog.visible
            onActivated: quitNo.activeFocus ? quitDialog.close() : page.close()
        }

        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            Button {
                objectName: "quit_yes"
                text: "Yes"
                flat: true
                highlighted: true
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
                onClicked: page.close()
            }
            Button {
                id: quitNo
                objectName: "quit_no"
                text: "No"
                flat: true
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
                onClicked: quitDialog.close()
            }
        }
    }

    Connections {
        target: AppController
        function onDialogChanged() {
            if (AppController.dialogOpen)
                dlg_modal.open()
            else
                dlg_modal.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 5
        spacing: 6

        // A row on a 12-column grid: the panel takes 2 columns, the content
        // area 10.
        Item {
            id: main_layout
            objectName: "main_layout"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real spacing: 10
            readonly property real gridColumn: (width - spacing) / 12

            Rectangle {
                id: left_panel
                objectName: "left_panel"
                width: main_layout.gridColumn * 2
                height: main_layout.height
                radius: 10
                color: Material.color(Material.Blue, Material.Shade50)

                Flickable {
                    anchors.fill: parent
                    anchors.margins: 10
                    contentHeight: panelColumn.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    ColumnLayout {
                        id: panelColumn
                        width: parent.width
                        spacing: 20

                        // `user_info`, the badge.
                        Item {
                            objectName: "user_info"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: Math.min(200, panelColumn.width)
                            implicitHeight: badgeColumn.implicitHeight + 40

                            ColumnLayout {
                                id: badgeColumn
                                anchors.centerIn: parent
                                width: parent.width - 40
                                spacing: 8

                                Image {
                                    objectName: "badge_image"
                                    Layout.alignment: Qt.AlignHCenter
                                    Layout.preferredWidth: 80
                                    Layout.preferredHeight: 80
                                    sourceSize.width: 80
                                    sourceSize.height: 80
                                    source: AppController.rounded(AppController.badgeImage, 100)
                                }
                                Label {
                                    objectName: "badge_name"
                                    Layout.alignment: Qt.AlignHCenter
                                    Layout.maximumWidth: parent.width
                                    text: AppController.badgeName
                                    textFormat: Text.PlainText
                                    font.pixelSize: 20
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                            }
                        }

                        // `tabs`
                        ColumnLayout {
                            objectName: "tabs"
                            Layout.fillWidth: true
                            spacing: 10

                            Repeater {
                                model: AppController.tabs
                                delegate: Button {
                                    required property var modelData
                                    objectName: "tab_" + modelData.key
                                    Layout.fillWidth: true
                                    text: modelData.label
                                    flat: !modelData.raised
                                    topInset: 0
                                    bottomInset: 0
                                    leftPadding: flat ? 4 : 12
                                    rightPadding: flat ? 4 : 12
                                    font.pixelSize: 14
                                    font.capitalization: Font.MixedCase
                                    Material.background: flat ? "transparent" : "white"
                                    Material.foreground: Material.color(Material.Blue, Material.Shade700)
                                    enabled: AppController.tabsUnlocked || modelData.always
                                    onClicked: {
                                        if (modelData.key === "Github")
                                            AppController.openMakerPage()
                                        else
                                            AppController.changeRoute(modelData.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // `content_area`
            Rectangle {
                id: content_area
                objectName: "content_area"
                x: left_panel.width + main_layout.spacing
                width: main_layout.width - x
                height: main_layout.height
                radius: 10
                color: "white"

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 10

                    // `search_bar`: the search over the open archive and
                    // the timeline, from the dashboard and every list.
                    RowLayout {
                        objectName: "search_bar"
                        Layout.fillWidth: true
                        visible: AppController.archiveFile !== "" && page.searchableViews.indexOf(AppController.viewKind) >= 0
                        spacing: 8

                        // An archive opened without a login: said here, where
                        // 获取内容 would otherwise start a harvest, with the way
                        // to log in and bring it up to date.
                        Label {
                            objectName: "offline_note"
                            visible: AppController.offline
                            text: "离线存档：不会获取新内容"
                            font.pixelSize: 13
                            color: Material.color(Material.Grey, Material.Shade700)
                        }
                        BarButton {
                            objectName: "login_to_update"
                            visible: AppController.offline
                            text: "登录并更新"
                            onClicked: AppController.loginToUpdate()
                        }
                        // The wall: the one specified (照片墙, the default) or
                        // every saved picture (全部图片).
                        BarButton {
                            objectName: "wall_default"
                            visible: AppController.viewKind === AppController.Pictures
                                     || AppController.viewKind === AppController.AllPictures
                            text: "照片墙"
                            flat: AppController.viewKind !== AppController.Pictures
                            onClicked: AppController.changeRoute("Pictures")
                        }
                        BarButton {
                            objectName: "wall_all"
                            visible: AppController.viewKind === AppController.Pictures
                                     || AppController.viewKind === AppController.AllPictures
                            text: "全部图片"
                            flat: AppController.viewKind !== AppController.AllPictures
                            onClicked: AppController.openAllPictures()
                        }
                        Item { Layout.fillWidth: true }
                        TextField {
                            id: archiveSearch
                            objectName: "archive_search"
                            Layout.preferredWidth: 320
                            topPadding: 8
                            bottomPadding: 8
                            font.pixelSize: 14
                            placeholderText: "搜索说说、评论和好友名字"
                            selectByMouse: true
                            onAccepted: AppController.openSearch(text)
                        }
                        BarButton {
                            objectName: "search_button"
                            text: "搜索"
                            onClicked: AppController.openSearch(archiveSearch.text)
                        }
                        BarButton {
                            objectName: "timeline_button"
                            text: "时间线"
                            onClicked: AppController.openTimeline()
                        }
                        // The views of the space's other content, each read from the archive.
                        BarButton {
                            objectName: "module_menu_button"
                            text: "空间内容"
                            onClicked: module_menu.open()

                            Menu {
                                id: module_menu
                                objectName: "module_menu"
                                y: parent.height

                                MenuItem {
                                    objectName: "module_Posts"
                                    text: "说说全文"
                                    onTriggered: AppController.openModuleView("Posts")
                                }
                                MenuItem {
                                    objectName: "module_Albums"
                                    text: "相册"
                                    onTriggered: AppController.openModuleView("Albums")
                                }
                                MenuItem {
                                    objectName: "module_Board"
                                    text: "留言板"
                                    onTriggered: AppController.openModuleView("Board")
                                }
                                MenuItem {
                                    objectName: "module_Blogs"
                                    text: "日志"
                                    onTriggered: AppController.openModuleView("Blogs")
                                }
                            }
                        }
                    }

                    Loader {
                        id: contentLoader
                        objectName: "content_loader"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }

        // The picture download after a harvest: a row of its own below the
        // content area, shown while it runs or can be resumed after 取消.
        RowLayout {
            objectName: "picture_bar"
            Layout.fillWidth: true
            visible: AppController.pictures.running || AppController.pictures.resumable
            spacing: 10

            ProgressBar {
                objectName: "picture_progress"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, AppController.pictures.total)
                value: AppController.pictures.done
            }
            Label {
                objectName: "picture_text"
                text: AppController.pictures.text
                font.pixelSize: 12
            }
            Button {
                objectName: "picture_cancel"
                visible: AppController.pictures.running
                text: "取消"
                flat: true
                topInset: 0
                bottomInset: 0
                font.capitalization: Font.MixedCase
                onClicked: AppController.pictures.cancel()
            }
            Button {
                objectName: "picture_resume"
                visible: !AppController.pictures.running && AppController.pictures.resumable
                text: "继续下载"
                flat: true
                topInset: 0
                bottomInset: 0
                font.capitalization: Font.MixedCase
                onClicked: AppController.pictures.resume()
            }
        }

        // `log_list`, the status line. Selectable, so that an address it
        // shows (the credit link's, say) can be copied.
        TextInput {
            id: log_list
            objectName: "log_list"
            Layout.fillWidth: true
            text: AppController.statusText
            color: page.levelColor(AppController.statusColor)
            font.pixelSize: 12
            readOnly: true
            selectByMouse: true
            selectionColor: Material.color(Material.Blue, Material.Shade100)
            selectedTextColor: color
            // A long line shows its start; the rest is cut off.
            autoScroll: false
            clip: true
        }
    }

    // The search bar's buttons, white and blue as the tabs.
    component BarButton: Button {
        font.capitalization: Font.MixedCase
        Material.background: "white"
        Material.foreground: Material.color(Material.Blue, Material.Shade700)
    }
}
