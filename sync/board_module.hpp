// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message board (留言板) as a content module: get_msgb page by page
// (service/board_fetch.hpp), the page parser (parsing/board_page.hpp), its
// own tables (store/board_state.hpp). A first or full read goes through
// every page and keeps its place, so that a read the throttling stopped goes
// on there; an update reads the newest pages until one brings nothing new.
#include "sync/content_module.hpp"

namespace tessaly {

class BoardModule : public ContentModule {
 public:
  std::string_view key() const override { return "board"; }
  std::string_view title() const override { return "留言板"; }
  void prepare(Archive& archive) override;
  HarvestMode mode(Archive& archive, bool full_requested) override;
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override;
};

}  // namespace tessaly
