// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gives a Markdown document, as a TextEdit has read it, the look a reader
// expects of GitHub-flavoured Markdown: space between headings, paragraphs
// and lists; a block quote as a tinted block with a bar on its left; tables
// drawn with single rules and a bold header row, every cell's text centred
// vertically.
//
//   TextEdit { id: edit; textFormat: TextEdit.MarkdownText
//              onTextChanged: markdownStyle.apply(edit.textDocument) }
//   MarkdownStyle { id: markdownStyle; rule_color: "#e0e0e0" }
#include <QColor>
#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextCursor;
class QTextDocument;
class QTextTable;

namespace tessaly {

class MarkdownStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT

  // Table rules.
  Q_PROPERTY(QColor ruleColor MEMBER rule_color_)
  Q_PROPERTY(QColor quoteBarColor MEMBER quote_bar_color_)
  Q_PROPERTY(QColor quoteBackground MEMBER quote_background_)
  Q_PROPERTY(QColor quoteTextColor MEMBER quote_text_color_)
  // Space after a paragraph, a list or a table; headings get more above.
  Q_PROPERTY(qreal spacing MEMBER spacing_)

 public:
  explicit MarkdownStyle(QObject* parent = nullptr);

  // Restyles the document in place. Changes made here do not start another
  // pass when they come back through the TextEdit's textChanged.
  Q_INVOKABLE void apply(QQuickTextDocument* document);
  void apply_to(QTextDocument& document);

  // The marker left on the tables that hold a block quote.
  static bool is_quote_table(const QTextTable& table);

 private:
  QTextTable* insert_quote_table(QTextCursor& cursor, const QColor& colour, qreal left, qreal top,
                                 qreal right, qreal bottom) const;
  void wrap_quotes(QTextDocument& document) const;
  void style_tables(QTextDocument& document) const;
  void space_blocks(QTextDocument& document) const;

  QColor rule_color_{0xdd, 0xe3, 0xea};
  QColor quote_bar_color_{0x90, 0xca, 0xf9};
  QColor quote_background_{0xf5, 0xf9, 0xfe};
  QColor quote_text_color_{0x5f, 0x6b, 0x7a};
  qreal spacing_ = 12;
  bool applying_ = false;
};

}  // namespace tessaly
