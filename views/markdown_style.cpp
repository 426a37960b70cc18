// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/markdown_style.hpp"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <functional>

namespace tessaly {

namespace {

constexpr int kQuoteTableMarker = QTextFormat::UserProperty + 1;

int quote_level(const QTextBlock& block) {
  return block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
}

void for_each_table(QTextFrame* frame, const std::function<void(QTextTable&)>& act) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) act(*table);
    for_each_table(child, act);
  }
}

// Selects the whole text of a cell.
QTextCursor cell_selection(const QTextTableCell& cell) {
  QTextCursor cursor = cell.firstCursorPosition();
  cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cursor;
}

// The importer can leave an empty paragraph before a cell's text, which
// pushes the text down.
void drop_leading_empty_block(const QTextTableCell& cell) {
  QTextCursor cursor = cell.firstCursorPosition();
  const QTextBlock first = cursor.block();
  if (first.length() != 1 || cursor.position() + 1 > cell.lastCursorPosition().position()) return;
  cursor.deleteChar();
}

bool last_of_its_list(const QTextBlock& block) {
  const QTextList* list = block.textList();
  return list && list->item(list->count() - 1) == block;
}

}  // namespace

MarkdownStyle::MarkdownStyle(QObject* parent) : QObject(parent) {}

bool MarkdownStyle::is_quote_table(const QTextTable& table) {
  return table.format().boolProperty(kQuoteTableMarker);
}

void MarkdownStyle::apply(QQuickTextDocument* document) {
  if (document && document->textDocument()) apply_to(*document->textDocument());
}

void MarkdownStyle::apply_to(QTextDocument& document) {
  if (applying_) return;
  applying_ = true;
  wrap_quotes(document);
  style_tables(document);
  space_blocks(document);
  applying_ = false;
}

// A one-cell table marked as (part of) a block quote, filled with `colour`.
QTextTable* MarkdownStyle::insert_quote_table(QTextCursor& cursor, const QColor& colour, qreal left,
                                              qreal top, qreal right, qreal bottom) const {
  QTextTableFormat table_format;
  table_format.setProperty(kQuoteTableMarker, true);
  table_format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  table_format.setBackground(colour);
  table_format.setBorder(0);
  table_format.setCellSpacing(0);
  table_format.setMargin(0);
  QTextTable* table = cursor.insertTable(1, 1, table_format);
  QTextTableCell cell = table->cellAt(0, 0);
  QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
  cell_format.setLeftPadding(left);
  cell_format.setTopPadding(top);
  cell_format.setRightPadding(right);
  cell_format.setBottomPadding(bottom);
  cell.setFormat(cell_format);
  return table;
}

// Each run of quoted blocks moves into a tinted one-cell table inside another
// one-cell table in the bar's colour whose cell leaves the bar's width
// uncovered on the left: a text document has no border for one side of a
// block.
void MarkdownStyle::wrap_quotes(QTextDocument& document) const {
  for (;;) {
    QTextBlock first = document.begin();
    while (first.isValid() && quote_level(first) == 0) first = first.next();
    if (!first.isValid()) return;
    QTextBlock last = first;
    while (last.next().isValid() && quote_level(last.next()) > 0) last = last.next();

    QTextCursor cursor(first);
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const QTextDocumentFragment quoted = cursor.selection();
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());

    QTextTable* bar = insert_quote_table(cursor, quote_bar_color_, 4, 0, 0, 0);
    QTextCursor in_bar = bar->cellAt(0, 0).firstCursorPosition();
    QTextTable* tint = insert_quote_table(in_bar, quote_background_, 14, 8, 14, 8);

    const QTextTableCell cell = tint->cellAt(0, 0);
    QTextCursor inside = cell.firstCursorPosition();
    inside.insertFragment(quoted);
    // The blocks are no longer indented as quotes; the cell shows that now.
    for (QTextBlock block = cell.firstCursorPosition().block(); block.isValid(); block = block.next()) {
      QTextBlockFormat format = block.blockFormat();
      format.clearProperty(QTextFormat::BlockQuoteLevel);
      format.setLeftMargin(0);
      format.setRightMargin(0);
      QTextCursor(block).setBlockFormat(format);
      if (block.position() + block.length() > cell.lastCursorPosition().position()) break;
    }
    QTextCharFormat colour;
    colour.setForeground(quote_text_color_);
    cell_selection(cell).mergeCharFormat(colour);
  }
}

void MarkdownStyle::style_tables(QTextDocument& document) const {
  for_each_table(document.rootFrame(), [this](QTextTable& table) {
    if (is_quote_table(table)) return;
    QTextTableFormat format = table.format();
    format.setBorderCollapse(true);
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(rule_color_);
    format.setCellSpacing(0);
    format.setCellPadding(8);
    format.setHeaderRowCount(1);
    format.setTopMargin(spacing_ / 2);
    format.setBottomMargin(spacing_);
    table.setFormat(format);

    for (int row = 0; row < table.rows(); ++row) {
      for (int column = 0; column < table.columns(); ++column) {
        QTextTableCell cell = table.cellAt(row, column);
        drop_leading_empty_block(cell);
        QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
        cell_format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cell.setFormat(cell_format);
        if (row != 0) continue;
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cell_selection(cell).mergeCharFormat(bold);
      }
    }
  });
}

void MarkdownStyle::space_blocks(QTextDocument& document) const {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    const QTextTable* table = cursor.currentTable();
    if (table && !is_quote_table(*table)) {
      format.setTopMargin(0);
      format.setBottomMargin(0);
    } else if ((!table || is_quote_table(*table)) && block.length() == 1 && block.next().isValid()) {
      // An empty paragraph after a table (a table is always followed by
      // one): as little height as it can have, and inside a quote the
      // quote's tint.
      // A table's background covers its margins too, so the space after a
      // quote is this paragraph's.
      const QTextBlock previous = block.previous();
      const QTextTable* before = previous.isValid() ? QTextCursor(previous).currentTable() : nullptr;
      format.setTopMargin(!table && before && is_quote_table(*before) ? spacing_ : 0);
      format.setBottomMargin(0);
      format.setLineHeight(1, QTextBlockFormat::FixedHeight);
      if (table) format.setBackground(quote_background_);
      cursor.setBlockFormat(format);
      continue;
    } else if (format.headingLevel() > 0) {
      format.setTopMargin(block == document.begin() ? 0 : spacing_ * 1.5);
      format.setBottomMargin(spacing_ * 0.75);
    } else if (block.textList()) {
      format.setTopMargin(0);
      format.setBottomMargin(last_of_its_list(block) ? spacing_ : spacing_ / 3);
    } else {
      format.setTopMargin(0);
      // The last paragraph of a quote needs no space below inside its cell.
      const bool last_in_quote =
          table && block.next().isValid() && QTextCursor(block.next()).currentTable() != table;
      format.setBottomMargin(last_in_quote ? 0 : spacing_);
    }
    format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(format);
  }
}

}  // namespace tessaly
