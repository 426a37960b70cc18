// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 as the exports read them back: every stored post, newest first,
// with its pictures (address and local file, when saved), its comments in
// their order with their replies and pictures.
#include <optional>
#include <string>
#include <vector>

#include "store/archive.hpp"

namespace tessaly {

struct ArchivedPicture {
  std::string url;
  std::string local_file;  // relative to the account directory; empty when not saved
};

struct ArchivedReply {
  std::string uin, name, content;
  std::optional<long long> time;
};

struct ArchivedComment {
  std::string id, uin, name, content;
  std::optional<long long> time;
  std::vector<ArchivedPicture> pictures;
  std::vector<ArchivedReply> replies;
};

struct ArchivedPost {
  std::string tid;
  std::optional<long long> time;  // Unix seconds
  std::string content;
  bool whole = true;
  bool is_private = false;
  bool gone = false;  // no longer listed by the service's latest complete read
  long long comment_count = 0;
  std::string forward_name, forward_uin, forward_content;  // empty unless a forward
  std::vector<ArchivedPicture> pictures;
  std::vector<ArchivedComment> comments;
};

// Every stored post; empty when the archive has no 说说 tables.
std::vector<ArchivedPost> archived_posts(Archive& archive);

}  // namespace tessaly
