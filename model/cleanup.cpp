// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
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

// A fixed text looked for in many others. The standard Boyer-Moore-Horspool
// searcher skips ahead where std::string::find stops at every byte that
// starts a common Chinese character (a third of the cleanup's time).
class Pattern {
 public:
  explicit Pattern(std::string text) : text_(std::move(text)), searcher_(text_.begin(), text_.end()) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  bool in(const std::string& text) const {
    return std::search(text.begin(), text.end(), searcher_) != text.end() || text_.empty();
  }

 private:
  std::string text_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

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
  slot_of.reserve(friends.size());
  std::vector<std::size_t> keep;  // positions in `friends`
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
  friends = std::move(out);
}

// 3. Messages: those with content, one per content text, at the place of the
// first holding the last. 4. Newest first, a missing time as the earliest;
// equal times keep that order.
std::vector<MessagePtr> unique_newest_first(std::vector<MessagePtr>& all) {
  struct Kept {
    std::int64_t time;     // the earliest possible one when missing
    std::size_t index;     // position in `all`
    std::size_t same = 0;  // the others of this text
  };
  std::unordered_map<std::string_view, std::size_t> slot_of;  // content -> place in `kept`
  slot_of.reserve(all.size());
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Message* m = all[i].get();
    if (!m || !m->content || m->content->empty()) continue;
    const Kept entry{m->time ? std::int64_t(m->time->time_since_epoch().count())
                             : std::numeric_limits<std::int64_t>::min(),
                     i};
    const auto [it, fresh] = slot_of.try_emplace(*m->content, kept.size());
    if (fresh) {
      kept.push_back(entry);
    } else {
      const std::size_t same = kept[it->second].same + 1;
      kept[it->second] = entry;
      kept[it->second].same = same;
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time > b.time; });
  std::vector<MessagePtr> out;
  out.reserve(kept.size());
  for (const Kept& k : kept) {
    out.push_back(std::move(all[k.index]));
    if (k.same == 0) continue;
    out.back()->same_content = k.same;
    out.back()->same_text = *out.back()->content;
  }
  return out;
}

// 5. Classification, in that order; the tests look at the content as it was.
void classify(ContentState& state, const std::string& name) {
  const std::string name_colon = name + name_suffix;
  const Pattern name_pattern(name), leave(leave_marker), forward(forward_marker);
  for (const MessagePtr& m : state.all_messages) {
    std::string& content = *m->content;
    const bool has_name = name_pattern.in(content);
    if (leave.in(content)) {
      state.leaves.push_back(m);
      if (has_name) content = remove_all(remove_all(content, name), name);
    } else if (forward.in(content)) {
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
