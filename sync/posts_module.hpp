// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 as a content module: every post of the account whole, with its
// pictures, comments and replies (posts_read.hpp), in its own tables
// (store/posts_state.hpp); its pictures and those of its comments, in the
// largest size, into pictures/ beside the feed's (a picture the feed has
// too is the same file).
#include "sync/content_module.hpp"

namespace tessaly {

class PostsModule : public ContentModule {
 public:
  std::string_view key() const override { return "posts"; }
  std::string_view title() const override { return "说说"; }
  void prepare(Archive& archive) override;
  HarvestMode mode(Archive& archive, bool full_requested) override;
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override;
  PictureSyncReport download_media(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel) override;
};

}  // namespace tessaly
