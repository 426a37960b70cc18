// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/prepared_content.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "export/atomic_file.hpp"
#include "model/cleanup.hpp"

namespace tessaly {

// Builds the content in a fixed order: the feed's lists are moved into a new state, cleaned in
// place, and only then counted, so the figures describe the cleaned lists and not the raw feed.
std::shared_ptr<PreparedContent> prepare_content(ArchiveFeed feed, const UserPtr& owner,
                                                 const std::filesystem::path& account_dir,
                                                 const Endpoints& endpoints, StatusLog& log,
                                                 LocalPictureFiles local) {
  auto prepared = std::make_shared<PreparedContent>();
  ContentState& state = prepared->state;
  state.now_login_user = owner;
  state.save_path = path_to_utf8(account_dir);
  state.local_pictures = std::move(local);
  state.all_messages = std::move(feed.messages);
  state.friends = std::move(feed.friends);
  // What was not moved out of the feed is freed here, before the cleanup needs memory.
  feed = ArchiveFeed();  // the "gone" marks are on the messages by now
  clean_content(state, log);
  prepared->figures = dashboard_figures(state, endpoints);
  return prepared;
}

void release_freed_memory() {
#if defined(__GLIBC__)
  // The argument 0 asks for no spare free space to be kept at the top of the heap.
  malloc_trim(0);
#endif
}

}  // namespace tessaly
