// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/diagnostics.hpp"

namespace tessaly {

namespace {

const std::string leave_marker = "留言";
const std::string forward_marker = "转发";
const std::string name_suffix = " \xEF\xBC\x9A";  // a space and the full-width colon "："

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// 1. Ranking: every (username, uin) pair of every message's author,
// duplicates included; the ten most frequent, equal counts in the order
// first met.
std::vector<RankEntry> rank_authors(const std::vector<MessagePtr>& all) {
  struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
      const std::size_t a = std::hash<std::string_view>{}(p.first);
      return a ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, PairHash> entry_of;
  std::vector<RankEntry> pairs;  // in the order first met
  for (const MessagePtr& m : all) {
    if (!m || !m->user) continue;
    const User& u = *m->user;
    const auto [it, fresh] = entry_of.try_emplace({u.username, u.uin}, pairs.size());
    if (fresh) {
      pairs.push_back({u.username, u.uin, 0});
    }
    ++pairs[it->second].count;
  }
  const auto keep = std::ptrdiff_t(std::min<std::size_t>(10, pairs.size()));
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const RankEntry& a, const RankEntry& b) { return a.count > b.count; });
  pairs.erase(pairs.begin() + keep, pairs.end());
  return pairs;
}

// 2. Friends: one per uin, at the place of the first, holding the last.
void dedupe_friends(std::vector<UserPtr>& friends) {
  // The keys view the uins inside `friends`, which stays whole until the end.
  std::unordered_map<std::string_view, std::size_t> slot_of;  // uin -> place in `keep`
  std::vector<std::size_t> keep;                              // positions in `friends`
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (!friends[i]) continue;
    const auto [it, fresh] = slot_of.try_emplace(friends[i]->uin, keep.size());
    if (fresh) {
      keep.push_back(i);
    } else {
      keep[it->second] = i;
    }
  }
  std::vector<UserPtr> out;
  out.reserve(keep.size());
  for (const std::size_t i : keep) out.push_back(std::move(friends[i]));
  slot_of.clear();
  friends = std::move(out);
}

// 3. Messages: those with content, one per content text, at the place of the
// first holding the last. 4. Newest first, a missing time as the earliest;
// equal times keep that order.
std::vector<MessagePtr> unique_newest_first(std::vector<MessagePtr>& all) {
  std::unordered_map<std::string_view, std::size_t> slot_of;  // content -> place in `kept`
  std::vector<std::size_t> kept;                              // positions in `all`
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Message* m = all[i].get();
    if (!m || !m->content || m->content->empty()) continue;
    const auto [it, fresh] = slot_of.try_emplace(*m->content, kept.size());
    if (fresh) {
      kept.push_back(i);
    } else {
      kept[it->second] = i;
    }
  }
  const auto time_key = [&](std::size_t i) {
    const Message& m = *all[i];
    return m.time ? std::int64_t(m.time->time_since_epoch().count())
                  : std::numeric_limits<std::int64_t>::min();
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](std::size_t a, std::size_t b) { return time_key(a) > time_key(b); });
  slot_of.clear();  // its keys view the texts that are moved below
  std::vector<MessagePtr> out;
  out.reserve(kept.size());
  for (const std::size_t i : kept) out.push_back(std::move(all[i]));
  return out;
}

// 5. Classification, in that order; the tests look at the content as it was.
void classify(ContentState& state, const std::string& name) {
  const std::string name_colon = name + name_suffix;
  for (const MessagePtr& m : state.all_messages) {
    std::string& content = *m->content;
    const bool has_name = contains(content, name);
    if (contains(content, leave_marker)) {
      state.leaves.push_back(m);
      if (has_name) content = remove_all(remove_all(content, name), name);
    } else if (contains(content, forward_marker)) {
      state.forward.push_back(m);
      if (has_name) content = remove_all(content, name);
    } else if (has_name) {
      m->user = state.now_login_user;
      content = remove_all(remove_all(content, name_colon), name);
      state.user_says.push_back(m);
    } else {
      state.other.push_back(m);
    }
  }
}

}  // namespace

std::string remove_all(const std::string& text, const std::string& what) {
  if (what.empty()) return text;
  std::size_t pos = text.find(what);
  if (pos == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != std::string::npos) {
    out.append(text, start, pos - start);
    start = pos + what.size();
    pos = text.find(what, start);
  }
  out.append(text, start, std::string::npos);
  return out;
}

void clean_content(ContentState& state, StatusLog& log) {
  try {
    state.most_interactive_user = rank_authors(state.all_messages);
    dedupe_friends(state.friends);
    state.all_messages = unique_newest_first(state.all_messages);
    if (!state.now_login_user) throw std::runtime_error("no logged-in user");
    classify(state, state.now_login_user->username);
  } catch (const std::exception& e) {
    diagnostic(std::string("clean_content: ") + e.what());
    log.log(std::string("清理内容时发生错误: ") + e.what(), "ERROR");
  } catch (...) {
    diagnostic("clean_content: unknown error");
    log.log("清理内容时发生错误: unknown error", "ERROR");
  }
}

}  // namespace tessaly
