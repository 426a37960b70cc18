// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A content module's cards read from the archive on a worker, with the
// sentence the view shows instead when there are none: `nothing_yet` when
// the module has not backed anything up, `unreadable` when the archive
// cannot be read.
#include <QString>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace tessaly {

template <class Card>
struct ModuleCardsRead {
  std::shared_ptr<const std::vector<Card>> cards;
  QString note;
};

// `read(file)` returns the cards as a vector and may throw.
template <class Card, class Read>
ModuleCardsRead<Card> read_module_cards(const std::filesystem::path& file, Read read, const char* nothing_yet,
                                        const char* unreadable) {
  ModuleCardsRead<Card> out;
  try {
    auto cards = std::make_shared<std::vector<Card>>(read(file));
    if (cards->empty()) out.note = QString::fromUtf8(nothing_yet);
    out.cards = std::move(cards);
  } catch (const std::exception&) {
    out.cards = std::make_shared<const std::vector<Card>>();
    out.note = QString::fromUtf8(unreadable);
  }
  return out;
}

}  // namespace tessaly
