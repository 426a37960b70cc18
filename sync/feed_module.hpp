// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The activity feed as a content module: the feeds requests and their count
// search (service/harvest.hpp), the page parser (parsing/feed_page.hpp), the
// item, person and harvest tables (store/schema.cpp), the reads of
// archive_harvest.hpp, the pictures and avatars of picture_sync.hpp, and the
// five lists (说说, 留言, 好友, 转发, 其他).
#include "sync/archive_harvest.hpp"
#include "sync/content_module.hpp"

namespace tessaly {

class FeedModule : public ContentModule {
 public:
  std::string_view key() const override { return "feed"; }
  std::string_view title() const override { return "动态"; }
  HarvestMode mode(Archive& archive, bool full_requested) override;
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override;
  ModuleReport read_in_memory(const ModuleContext& context) override;
  PictureSyncReport download_media(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel) override;
  std::vector<std::string_view> list_keys() const override;
};

}  // namespace tessaly
