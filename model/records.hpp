// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three records every part of the program passes around. Records are
// shared, not copied: one author object is referenced by its message, the
// message's comment and the friends list.
#include <memory>
#include <optional>
#include <string>

#include "core/settings.hpp"
#include "core/datetime.hpp"

namespace tessaly {

struct User {
  std::string uin;
  std::string avatar_url;  // derived from uin at construction
  std::string username;
  std::string link;  // derived from uin at construction

  User(const Endpoints& endpoints, std::string uin, std::string username);
  User(const Endpoints& endpoints, long long uin, std::string username);
};

using UserPtr = std::shared_ptr<User>;

// Only `content` is shown or exported; `user` and `time` are kept as read.
struct Comment {
  UserPtr user;
  std::optional<DateTime> time;
  std::optional<std::string> content;
};

using CommentPtr = std::shared_ptr<Comment>;

struct Message {
  UserPtr user;
  std::optional<std::string> type;
  std::optional<DateTime> time;
  std::optional<std::string> content;
  std::optional<std::string> images;  // one image URL
  CommentPtr comment;
  // Kept in the archive, but the latest full harvest no longer found it in
  // the feed. Never exported; the window labels its card.
  bool gone = false;
  // How many other items with this same text the cleanup merged into this
  // one, and that text as the archive holds it (before the user's name is
  // taken out). Never exported; the window links to them.
  std::size_t same_content = 0;
  std::string same_text;
};

using MessagePtr = std::shared_ptr<Message>;

std::string avatar_url_for(const Endpoints& endpoints, const std::string& uin);
std::string profile_link_for(const Endpoints& endpoints, const std::string& uin);

UserPtr make_user(const Endpoints& endpoints, std::string uin, std::string username);

}  // namespace tessaly
