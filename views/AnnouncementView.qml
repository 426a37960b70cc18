// The content area at start: the announcement as Markdown (GitHub dialect),
// selectable; a link opens in the system browser.
import QtQuick
import QtQuick.Controls

Flickable {
    id: root
    objectName: "announcement_view"
    contentHeight: markdown.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    TextEdit {
        id: markdown
        objectName: "announcement"
        width: root.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.MarkdownText
        text: app.announcement
        font.pixelSize: 14
        color: palette.text
        onLinkActivated: (link) => Qt.openUrlExternally(link)

        // A pointing hand over links.
        HoverHandler {
            cursorShape: markdown.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }
}
