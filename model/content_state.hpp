// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything one login produces: the collections, the logged-in user and the
// output directory. The application owns one instance and passes it where it
// is needed; a logout empties it.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/records.hpp"

namespace tessaly {

struct RankEntry {
  std::string username;
  std::string uin;
  std::size_t count = 0;
};

struct ContentState {
  std::vector<MessagePtr> all_messages;
  std::vector<MessagePtr> user_says;
  std::vector<MessagePtr> leaves;
  std::vector<MessagePtr> forward;
  std::vector<MessagePtr> other;
  std::vector<UserPtr> friends;
  std::vector<RankEntry> most_interactive_user;
  UserPtr now_login_user;
  std::string save_path;
  // The local copies of the pictures the lists show: the address as a list
  // record gives it -> the file in the account's pictures/ directory.
  std::unordered_map<std::string, std::filesystem::path> local_pictures;
  // An archive opened without a login: nothing may be fetched (a picture not
  // on disk cannot be saved either).
  bool offline = false;

  // Empties the six lists, the ranking and the local pictures; leaves the
  // user and save_path alone.
  void reset_save_content();
};

}  // namespace tessaly
