// SPDX-License-Identifier: GPL-3.0-or-later
// The QR login page: seven controls in a centred column. The first four
// (tag "not_login") show the QR code and its status; the last three (the
// loading animation, the progress text and the progress bar) take over once
// the login has succeeded.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

Item {
    id: root
    objectName: "login_view"

    property LoginPage page
    readonly property bool loggedIn: page ? page.loginContentShown : false
    // The QR code could not be fetched: its cause and a retry instead of the
    // code and its waiting status.
    readonly property bool qrFailed: page ? page.qrError !== "" : false

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width
        height: Math.min(parent.height, implicitHeight)
        spacing: 12

        Label {
            objectName: "login_title"
            property string tag: "not_login"
            visible: !root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            text: "请使用手机QQ扫码登录"
            font.pixelSize: 24
            font.bold: true
        }

        Image {
            objectName: "qr_image"
            property string tag: "not_login"
            visible: !root.loggedIn && !root.qrFailed
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            fillMode: Image.PreserveAspectFit
            smooth: false
            source: root.page ? root.page.qrImage : ""
        }

        Label {
            objectName: "qr_status"
            property string tag: "not_login"
            visible: !root.loggedIn && !root.qrFailed
            Layout.alignment: Qt.AlignHCenter
            text: root.page ? root.page.qrStatus : ""
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Material.color(Material.Green)
        }

        RowLayout {
            objectName: "qr_failure"
            visible: !root.loggedIn && root.qrFailed
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 40
            spacing: 12

            Label {
                objectName: "qr_error"
                Layout.maximumWidth: root.width - 160
                text: root.page ? root.page.qrError : ""
                elide: Text.ElideRight
                font.pixelSize: 16
                color: Material.color(Material.Red)
            }
            Button {
                objectName: "qr_retry"
                text: "重试"
                font.capitalization: Font.MixedCase
                Material.background: "white"
                Material.foreground: Material.color(Material.Blue, Material.Shade700)
                onClicked: root.page.refreshQrCode()
            }
        }

        RowLayout {
            objectName: "qr_buttons"
            property string tag: "not_login"
            visible: !root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Button {
                objectName: "refresh_qr"
                text: "刷新二维码"
                font.capitalization: Font.MixedCase
                Material.background: "white"
                Material.foreground: Material.color(Material.Blue, Material.Shade700)
                onClicked: root.page.refreshQrCode()
            }
            Button {
                objectName: "update_status"
                text: "更新状态"
                font.capitalization: Font.MixedCase
                Material.background: "white"
                Material.foreground: Material.color(Material.Blue, Material.Shade700)
                onClicked: root.page.updateQrCodeStatus()
            }
        }

        // "完整重新获取": the harvest after this login reads the whole feed
        // again instead of only what is new.
        CheckBox {
            objectName: "full_next"
            visible: !root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            text: "完整重新获取"
            checked: AppController.fullNext
            onToggled: AppController.fullNext = checked
        }

        // Archives in the output directory open without a login: one card
        // each, with the account's saved avatar.
        Label {
            objectName: "archives_title"
            visible: !root.loggedIn && archiveList.count > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "本机已有的存档（无需登录即可打开）"
            font.pixelSize: 14
            color: Material.color(Material.Grey, Material.Shade700)
        }
        Repeater {
            id: archiveList
            model: root.page && !root.loggedIn ? root.page.archives : []
            delegate: ItemDelegate {
                id: archiveEntry
                objectName: "open_archive_" + modelData.uin
                required property var modelData
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(460, root.width - 40)
                hoverEnabled: true
                // The text tests and screen readers find; the card shows it in two lines.
                text: "打开存档：" + modelData.name + "（" + modelData.uin + "）· " + modelData.items + " 条"
                      + (modelData.last ? " · 上次获取 " + modelData.last : "")
                onClicked: AppController.openArchive(modelData.uin)

                background: Rectangle {
                    radius: 8
                    color: archiveEntry.down ? Material.color(Material.Blue, Material.Shade100)
                                             : archiveEntry.hovered ? Material.color(Material.Blue, Material.Shade50) : "white"
                    border.color: archiveEntry.visualFocus ? Material.color(Material.Blue) : "#dde3ea"
                    border.width: archiveEntry.visualFocus ? 2 : 1
                }
                contentItem: RowLayout {
                    spacing: 12
                    Image {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        sourceSize.width: 40
                        sourceSize.height: 40
                        source: AppController.rounded(archiveEntry.modelData.avatar !== "" ? archiveEntry.modelData.avatar
                                                                                           : "qrc:/assets/avatar.png", 100)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: archiveEntry.modelData.name + "（" + archiveEntry.modelData.uin + "）"
                            font.pixelSize: 15
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: archiveEntry.modelData.items + " 条"
                                  + (archiveEntry.modelData.last ? " · 上次获取 " + archiveEntry.modelData.last : "")
                            font.pixelSize: 12
                            color: Material.color(Material.Grey, Material.Shade700)
                            elide: Text.ElideRight
                        }
                    }
                    Label {
                        text: "打开 ›"
                        font.pixelSize: 13
                        color: Material.color(Material.Blue, Material.Shade700)
                    }
                }
            }
        }

        AnimatedImage {
            objectName: "login_pic"
            property string tag: "login_pic"
            visible: root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            // A good part of the content area, whatever the window's size.
            Layout.preferredHeight: Math.round(Math.min(root.height * 0.4, root.width * 0.3, 180))
            fillMode: Image.PreserveAspectFit
            smooth: true
            playing: visible
            source: root.page ? root.page.loadingUrl : ""
        }

        Label {
            objectName: "login_text"
            property string tag: "login_text"
            visible: root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            text: root.page ? root.page.progressText : ""
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.bold: true
        }

        // The progress bar: 10 high, rounded; indeterminate until the first
        // page has been read.
        ProgressBar {
            id: bar
            objectName: "login_progress"
            property string tag: "login_progress"
            // The sliding part while indeterminate: 30 % of the track.
            readonly property real runnerWidth: availableWidth * 0.3
            visible: root.loggedIn
            Layout.alignment: Qt.AlignHCenter
            // The width of the content area, less a margin on either side.
            Layout.preferredWidth: Math.max(0, root.width - 80)
            Layout.preferredHeight: 10
            indeterminate: !root.page || root.page.progressValue < 0
            value: root.page ? Math.max(0, root.page.progressValue) : 0

            background: Rectangle {
                implicitHeight: 10
                radius: 10
                color: Material.color(Material.Blue, Material.Shade100)
            }
            contentItem: Item {
                implicitHeight: 10
                clip: true
                Rectangle {
                    visible: !bar.indeterminate
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 10
                    color: Material.color(Material.Blue)
                }
                Rectangle {
                    visible: bar.indeterminate
                    width: bar.runnerWidth
                    height: parent.height
                    radius: 10
                    color: Material.color(Material.Blue)
                    NumberAnimation on x {
                        running: bar.indeterminate && bar.visible
                        loops: Animation.Infinite
                        from: -bar.runnerWidth
                        to: bar.width
                        duration: 1400
                    }
                }
            }
        }
    }
}
