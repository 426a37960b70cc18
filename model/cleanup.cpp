#include "model/cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly {

namespace {

const std::string leave_marker = "留言";
const std::string forward_marker = "转发";
const std::string name_suffix = " \xEF\xBC\x9A";  // a space and the full-width colon "："

struct PairKey {
  std::string_view username;
  std::string_view uin;
  bool operator==(const PairKey&) const = default;
};

struct PairKeyHash {
  std::size_t operator()(const PairKey& k) const noexcept {
    const std::size_t a = std::hash<std::string_view>{}(k.username);
    const std::size_t b = std::hash<std::string_view>{}(k.uin);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// Step 1: pairs counted over every message with an author, duplicates
// included; the ten most frequent, ties in the order first met.
std::vector<RankEntry> rank_authors(const std::vector<MessagePtr>& messages) {
  std::unordered_map<PairKey, std::size_t, PairKeyHash> index;
  index.reserve(messages.size());
  std::vector<RankEntry> entries;
  for (const auto& m : messages) {
    if (!m || !m->user) continue;
    const PairKey key{m->user->username, m->user->uin};
    const auto [it, inserted] = index.try_emplace(key, entries.size());
    if (inserted) entries.push_back({m->user->username, m->user->uin, 0});
    ++entries[it->second].count;
  }
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t keep = std::min<std::size_t>(10, order.size());
  std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(keep), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (entries[a].count != entries[b].count)
                        return entries[a].count > entries[b].count;
                      return a < b;
                    });
  std::vector<RankEntry> ranking;
  ranking.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) ranking.push_back(std::move(entries[order[i]]));
  return ranking;
}

// Keeps one entry per key: at the place of the first occurrence, the object
// of the last one. `key_of` returns nothing for entries to drop.
template <typename Ptr, typename KeyOf>
std::vector<Ptr> dedupe(const std::vector<Ptr>& items, KeyOf key_of) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(items.size());
  std::vector<Ptr> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const std::string* key = key_of(item);
    if (!key) continue;
    const auto [it, inserted] = index.try_emplace(*key, out.size());
    if (inserted) {
      out.push_back(item);
    } else {
      out[it->second] = item;
    }
  }
  return out;
}

// Step 4: newest first, a missing time as the earliest, equal times in their
// present order.
void sort_newest_first(std::vector<MessagePtr>& messages) {
  std::vector<std::pair<std::int64_t, std::size_t>> keys(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& t = messages[i]->time;
    keys[i] = {t ? std::int64_t(t->time_since_epoch().count())
                 : std::numeric_limits<std::int64_t>::min(),
               i};
  }
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  std::vector<MessagePtr> sorted;
  sorted.reserve(messages.size());
  for (const auto& k : keys) sorted.push_back(std::move(messages[k.second]));
  messages = std::move(sorted);
}

}  // namespace

std::string remove_all(const std::string& text, const std::string& what) {
  if (what.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  std::size_t pos;
  while ((pos = text.find(what, start)) != std::string::npos) {
    out.append(text, start, pos - start);
    start = pos + what.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

void clean_content(ContentState& state, StatusLog& log) {
  try {
    // 1. Ranking, before any de-duplication.
    state.most_interactive_user = rank_authors(state.all_messages);

    // 2. Friends: one per uin.
    state.friends = dedupe(state.friends, [](const UserPtr& u) -> const std::string* {
      return u ? &u->uin : nullptr;
    });

    // 3. Messages: only those with content, one per content text.
    state.all_messages = dedupe(state.all_messages, [](const MessagePtr& m) -> const std::string* {
      return (m && m->content && !m->content->empty()) ? &*m->content : nullptr;
    });

    // 4. Newest first.
    sort_newest_first(state.all_messages);

    // 5. Classification.
    if (!state.now_login_user) throw std::runtime_error("no logged-in user");
    const std::string name = state.now_login_user->username;
    const std::string name_colon = name + name_suffix;
    for (const auto& m : state.all_messages) {
      if (!m->content) continue;
      const std::string& content = *m->content;
      std::string working;
      if (content.find(leave_marker) != std::string::npos) {
        state.leaves.push_back(m);
        working = remove_all(content, name);
      } else if (content.find(forward_marker) != std::string::npos) {
        state.forward.push_back(m);
        working = content;
      } else if (content.find(name) != std::string::npos) {
        m->user = state.now_login_user;
        working = remove_all(content, name_colon);
        state.user_says.push_back(m);
      } else {
        state.other.push_back(m);
        working = remove_all(content, name_colon);
      }
      m->content = remove_all(working, name);
    }
  } catch (const std::exception& e) {
    std::cout << "clean_content: " << e.what() << std::endl;
    log.log(std::string("清理内容时发生错误: ") + e.what(), "ERROR");
  } catch (...) {
    std::cout << "clean_content: unknown error" << std::endl;
    log.log("清理内容时发生错误: unknown error", "ERROR");
  }
}

}  // namespace tessaly
