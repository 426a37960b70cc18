// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/board_fetch.hpp"

namespace tessaly {

// Asks for one page of the message board, with the session's own uin as both visitor and host, and
// returns the fetcher's answer unparsed.
ModuleAnswer fetch_board_page(ModuleFetcher& fetcher, long long start) {
  const SessionCredentials& who = fetcher.credentials();
  const KeyValues query = {
      {"uin", who.uin},
      {"hostUin", who.uin},
      {"start", std::to_string(start)},
      {"num", std::to_string(kBoardPageSize)},
      {"s", "0"},
      {"format", "jsonp"},
      {"inCharset", "utf-8"},
      {"outCharset", "utf-8"},
      {"g_tk", std::to_string(who.g_tk)},
  };
  // For the log: start 40 gives 40 / 20 + 1, page 3.
  const std::string what = "留言板第 " + std::to_string(start / kBoardPageSize + 1) + " 页";
  return fetcher.get_json(fetcher.proxied("m.qzone.qq.com", "/cgi-bin/new/get_msgb"), query, what);
}

}  // namespace tessaly
