// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list model of typed cards (card_data.hpp): one row per card, one role per
// property of the card's gadget, named as the property. Views show a page as
// rows of two cards, each row a CardListModel:
//
//   Repeater { model: page.container.pageRows   // rows
//     delegate: RowLayout { required property var modelData
//       Repeater { model: modelData; delegate: MessageCard {} } } }
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QMetaProperty>
#include <QVariantList>
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "views/card_data.hpp"

namespace tessaly {

template <class Card>
class CardListModel : public QAbstractListModel {
 public:
  explicit CardListModel(std::vector<Card> cards, QObject* parent = nullptr)
      : QAbstractListModel(parent), cards_(std::move(cards)) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(cards_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const int property = role - kFirstRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        property < 0 || property >= Card::staticMetaObject.propertyCount())
      return {};
    return Card::staticMetaObject.property(property).readOnGadget(
        &cards_[static_cast<std::size_t>(index.row())]);
  }

  QHash<int, QByteArray> roleNames() const override { return role_names(); }

  // The roles every model of this card offers.
  static QHash<int, QByteArray> role_names() {
    QHash<int, QByteArray> names;
    const QMetaObject& meta = Card::staticMetaObject;
    for (int i = 0; i < meta.propertyCount(); ++i) names.insert(kFirstRole + i, meta.property(i).name());
    return names;
  }

  const std::vector<Card>& cards() const { return cards_; }
  void set_cards(std::vector<Card> cards) {
    beginResetModel();
    cards_ = std::move(cards);
    endResetModel();
  }

 private:
  static constexpr int kFirstRole = Qt::UserRole + 1;
  std::vector<Card> cards_;
};

// The cards of a row model made by rows_of_two, or nullptr when `row` is
// not a model of these cards.
template <class Card>
const std::vector<Card>* cards_in_row(const QVariant& row) {
  const auto* model = dynamic_cast<const CardListModel<Card>*>(row.value<QObject*>());
  return model ? &model->cards() : nullptr;
}

// `cards` in rows of at most two, each a CardListModel owned by `parent`,
// as QML reads them (a list of QObject*); empty without cards.
template <class Card>
QVariantList rows_of_two(const std::vector<Card>& cards, QObject* parent) {
  QVariantList rows;
  for (std::size_t i = 0; i < cards.size(); i += 2) {
    std::vector<Card> row(cards.begin() + static_cast<std::ptrdiff_t>(i),
                          cards.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, cards.size())));
    rows.append(QVariant::fromValue<QObject*>(new CardListModel<Card>(std::move(row), parent)));
  }
  return rows;
}

// Deletes the row models of rows_of_two once the event loop has left the
// views that showed them.
inline void release_rows(const QVariantList& rows) {
  for (const QVariant& row : rows)
    if (QObject* model = row.value<QObject*>()) model->deleteLater();
}

}  // namespace tessaly
