// SPDX-License-Identifier: GPL-3.0-or-later
// The content area at start: the announcement as Markdown (GitHub dialect),
// selectable; a link opens in the system browser. MarkdownStyle gives the
// rendered text its spacing, quote bars and table rules.
import QtQuick
import QtQuick.Controls.Material
import Tessaly

Flickable {
    id: root
    objectName: "announcement_view"
    contentHeight: markdown.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    MarkdownStyle {
        id: markdownStyle
        ruleColor: Material.color(Material.Grey, Material.Shade300)
        quoteBarColor: Material.color(Material.Blue, Material.Shade200)
        quoteBackground: Material.color(Material.Blue, Material.Shade50)
        quoteTextColor: Material.color(Material.Grey, Material.Shade700)
        spacing: 12
    }

    TextEdit {
        id: markdown
        objectName: "announcement"
        width: root.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.MarkdownText
        text: AppController.announcement
        font.pixelSize: 14
        color: palette.text
        selectionColor: Material.color(Material.Blue, Material.Shade100)
        selectedTextColor: palette.text
        onTextChanged: markdownStyle.apply(textDocument)
        Component.onCompleted: markdownStyle.apply(textDocument)
        onLinkActivated: (link) => Qt.openUrlExternally(link)

        // A pointing hand over links.
        HoverHandler {
            cursorShape: markdown.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }
}
