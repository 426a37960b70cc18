// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessaly

// A friend's card: the avatar (a circle) beside the name, "QQ: {uin}" and the
// profile link.
Pane {
    id: card

    // The roles of a UserCardData model (card_data.hpp).
    required property string username
    required property string uin
    required property string avatar_url
    required property string link

    Material.elevation: 2
    padding: 16

    Item {
        anchors.fill: parent
        implicitHeight: row.implicitHeight
        implicitWidth: row.implicitWidth

        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, implicitWidth)
            spacing: 10

            RoundedPicture {
                objectName: "avatar"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                Layout.alignment: Qt.AlignVCenter
                source: card.avatar_url
                radius: 40
                fillMode: RoundedTexture.Cover
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignVCenter
                Layout.fillWidth: true
                spacing: 4

                Label {
                    objectName: "username"
                    text: card.username
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "uin"
                    text: "QQ: " + card.uin
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                }
                Label {
                    objectName: "link"
                    text: card.link
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Material.color(Material.Blue, Material.Shade500)
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
