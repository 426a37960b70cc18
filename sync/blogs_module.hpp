// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs (日志) as a content module: the list page by page, each new
// blog's own page and, where the list's comment count changed, its comments
// (service/blog_fetch.hpp, parsing/blog_page.hpp, store/blog_state.hpp).
// What a read the throttling stopped left out stays pending and is fetched
// by the next read. The media: the pictures each body names, saved into
// blogs/<id>/, then each blog written as blogs/<day>_<title>.html with them.
#include "sync/content_module.hpp"

namespace tessaly {

class BlogsModule : public ContentModule {
 public:
  std::string_view key() const override { return "blogs"; }
  std::string_view title() const override { return "日志"; }
  void prepare(Archive& archive) override;
  HarvestMode mode(Archive& archive, bool full_requested) override;
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override;
  PictureSyncReport download_media(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel) override;
};

}  // namespace tessaly
