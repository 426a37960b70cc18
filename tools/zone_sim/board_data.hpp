// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's message board: the messages get_msgb serves, newest
// first, and the faults it plays. A test keeps the shared script and changes
// it between runs (a message added, the throttling on) under its lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::sim {

struct SimBoardReply {
  std::string uin;
  std::string nick;
  std::string content;
  long long time = 0;
};

struct SimBoardMessage {
  std::string id;
  std::string uin;
  std::string nickname;
  std::string html;  // htmlContent
  std::string ubb;   // ubbContent
  long long pubtime = 0;
  bool secret = false;
  std::vector<SimBoardReply> replies;
};

struct BoardScript {
  mutable std::mutex mutex;
  // Everything below is guarded by `mutex`.
  std::vector<SimBoardMessage> messages;  // newest first
  bool plain_json = false;                // answer JSON instead of JSONP
  // Requests for `start` at or past this get -10000 ("使用人数过多").
  std::optional<long long> throttle_from;
  // Requests for `start` at or past this get -3000 (the login has expired).
  std::optional<long long> expire_from;
  std::size_t requests = 0;
};

// `count` messages, newest first, from `newest_time` back an hour each:
// replies on every third, private every seventh, hostile markup (script,
// event attributes, controls, bidi overrides) on every eleventh, emoticons
// on every fifth. `first_id` numbers them.
std::vector<SimBoardMessage> generated_board(std::size_t count, long long newest_time,
                                             long long first_id = 1);

}  // namespace tessaly::sim
