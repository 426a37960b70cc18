// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

namespace {

const std::string leave_marker = "留言";
const std::string forward_marker = "转发";
const std::string name_suffix = " \xEF\xBC\x9A";  // a space and the full-width colon "："

inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Lets go of a list of records front to back, asking for each record a few
// steps before its count is touched (and, for the last owner, its parts freed).
template <typename Ptr>
void release(std::vector<Ptr> list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i + 8 < list.size()) prefetch(list[i + 8].get());
    list[i].reset();
  }
}

// Every cache line of a short range (a few hundred bytes at most).
inline void prefetch_range(const char* p, std::size_t n) {
  if (n > 512) n = 512;
  for (std::size_t i = 0; i < n; i += 64) prefetch(p + i);
  prefetch(p + n - (n ? 1 : 0));
}

// A fixed pattern searched in many texts. Candidates are found with memchr
// on the pattern byte least likely to occur in mixed Chinese text (a
// continuation byte rather than a CJK lead byte or a letter) and then
// compared whole.
class Finder {
 public:
  explicit Finder(std::string pattern) : pattern_(std::move(pattern)) {
    int best = 1 << 30;
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
      const int score = byte_score(static_cast<unsigned char>(pattern_[i]));
      if (score < best) best = score, anchor_ = i;
    }
  }

  // Position of the first occurrence at or after `from`, or npos.
  std::size_t find(const std::string& text, std::size_t from = 0) const {
    const std::size_t n = pattern_.size();
    if (from > text.size() || text.size() - from < n) return std::string::npos;
    if (n == 0) return from;
    const char* base = text.data();
    const char* s = base + from + anchor_;
    const char* last = base + (text.size() - n) + anchor_;  // last candidate, inclusive
    const char want = pattern_[anchor_];
    while (s <= last) {
      s = static_cast<const char*>(std::memchr(s, want, std::size_t(last - s) + 1));
      if (!s) return std::string::npos;
      const char* start = s - anchor_;
      if (std::memcmp(start, pattern_.data(), n) == 0) return std::size_t(start - base);
      ++s;
    }
    return std::string::npos;
  }

  bool in(const std::string& text) const { return find(text) != std::string::npos; }

  // Every non-overlapping occurrence removed, left to right.
  std::string remove_from(const std::string& text) const {
    if (pattern_.empty()) return text;
    std::size_t pos = find(text);
    if (pos == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (pos != std::string::npos) {
      out.append(text, start, pos - start);
      start = pos + pattern_.size();
      pos = find(text, start);
    }
    out.append(text, start, std::string::npos);
    return out;
  }

 private:
  // Rough commonness of a byte in the feed's texts.
  static int byte_score(unsigned char b) {
    if (b >= 0xE4 && b <= 0xE9) return 200;  // leads of the common CJK characters
    if (b == ' ' || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return 100;
    if (b < 0x80) return 60;
    if (b == 0x80) return 30;
    if (b <= 0xBF) return 10;  // continuation bytes spread over 64 values
    return 40;                 // other lead bytes
  }

  std::string pattern_;
  std::size_t anchor_ = 0;
};

// An open-addressing index from keys to dense entry numbers 0, 1, 2, ... in
// the order the keys were first met. The caller keeps the keys; `same(i)`
// tells whether entry i has the key being looked up. Each slot holds 32 bits
// of the key's hash beside the entry number, so that a probe rarely has to
// look at a key.
class FirstSeenIndex {
 public:
  explicit FirstSeenIndex(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity <<= 1;
    slots_.assign(capacity, 0);
  }

  // Asks for the slot where a lookup of `hash` begins (a hint; no effect on
  // the result).
  void prefetch_slot(std::size_t hash) const {
    prefetch(&slots_[static_cast<std::uint32_t>(hash) & (slots_.size() - 1)]);
  }

  // The entry number of the key and whether it was new.
  template <typename Same>
  std::pair<std::size_t, bool> insert(std::size_t hash, Same same) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const auto h = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = (std::uint64_t(h) << 32) | std::uint64_t(count_ + 1);
        return {count_++, true};
      }
      const std::size_t entry = std::size_t(slot & 0xFFFFFFFFu) - 1;
      if (std::uint32_t(slot >> 32) == h && same(entry)) return {entry, false};
    }
  }

 private:
  void grow() {
    std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t slot : slots_) {
      if (slot == 0) continue;
      std::size_t i = std::size_t(slot >> 32) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::uint64_t> slots_;  // 0 = empty, else hash bits << 32 | entry + 1
  std::size_t count_ = 0;
};

std::size_t hash_text(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

std::size_t hash_pair(std::string_view a, std::string_view b) {
  const std::size_t x = hash_text(a);
  return x ^ (hash_text(b) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2));
}

// Friends: one per uin, at the place of the first, holding the last. The
// survivors are moved, not copied, out of `friends`.
void dedupe_friends(std::vector<UserPtr>& friends) {
  FirstSeenIndex index(friends.size());
  std::vector<std::size_t> keep;  // positions in `friends`
  keep.reserve(friends.size());
  std::vector<std::string> uins;  // the key of each entry, kept close together

  // As in the walk over the messages: records and slots asked for early.
  std::size_t ahead_hash[3] = {};
  auto hash_early = [&](std::size_t i) {
    if (i < friends.size() && friends[i]) {
      ahead_hash[i % 3] = hash_text(friends[i]->uin);
      index.prefetch_slot(ahead_hash[i % 3]);
    }
  };
  hash_early(0);
  hash_early(1);
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (i + 8 < friends.size()) prefetch(friends[i + 8].get());
    hash_early(i + 2);
    const User* u = friends[i].get();
    if (!u) continue;
    const auto [entry, fresh] =
        index.insert(ahead_hash[i % 3], [&](std::size_t e) { return uins[e] == u->uin; });
    if (fresh) {
      uins.push_back(u->uin);
      keep.push_back(i);
    } else {
      keep[entry] = i;
    }
  }
  std::vector<UserPtr> out;
  out.reserve(keep.size());
  for (const std::size_t i : keep) out.push_back(std::move(friends[i]));
  release(std::exchange(friends, std::move(out)));
}

struct Ranked {
  std::string username;
  std::string uin;
  std::size_t count;
};

std::vector<RankEntry> top_ten(std::vector<Ranked>& pairs) {
  std::vector<std::size_t> order(pairs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t keep = std::min<std::size_t>(10, order.size());
  // Highest count first; equal counts in the order first met.
  std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(keep), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (pairs[a].count != pairs[b].count) return pairs[a].count > pairs[b].count;
                      return a < b;
                    });
  std::vector<RankEntry> ranking;
  ranking.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    Ranked& r = pairs[order[i]];
    ranking.push_back({std::move(r.username), std::move(r.uin), r.count});
  }
  return ranking;
}

}  // namespace

std::string remove_all(const std::string& text, const std::string& what) {
  return Finder(what).remove_from(text);
}

namespace {

// What the classification tests find in a content text, as it was.
enum : std::uint8_t { has_leave = 1, has_forward = 2, has_name = 4 };

struct KeptMessage {
  std::string_view content;  // the text (of the first; equal texts are equal)
  std::size_t index;         // position in all_messages (the last of equal texts)
  std::int64_t key;          // its time, or the earliest possible one
  std::uint8_t marks;        // has_leave | has_forward | has_name
};

std::int64_t time_key(const Message& m) {
  return m.time ? std::int64_t(m.time->time_since_epoch().count()) : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

void clean_content(ContentState& state, StatusLog& log) {
  try {
    const std::vector<MessagePtr>& all = state.all_messages;

    // The classification's tests, prepared here so that each text is read
    // once. Without a logged-in user they wait for the classification to fail.
    const std::optional<std::string> name =
        state.now_login_user ? std::optional<std::string>(state.now_login_user->username) : std::nullopt;
    const Finder leave(leave_marker);
    const Finder forward(forward_marker);
    const Finder name_finder(name.value_or(""));

    // 1. Ranking: every (username, uin) pair of every author, duplicates
    // included. 3. Messages: those with content, one per content text, at
    // the place of the first holding the last. Both read the list as it
    // came, in one walk, which also notes each kept message's time and what
    // its text holds (equal texts hold the same).
    FirstSeenIndex pair_index(std::min<std::size_t>(all.size(), 4096));
    std::vector<Ranked> pairs;
    FirstSeenIndex content_index(all.size());
    std::vector<KeptMessage> kept;
    kept.reserve(all.size());
    // The records lie scattered in memory, and so do the index slots: the
    // walk asks for the records a few steps ahead and hashes each text two
    // steps before it is looked up.
    constexpr std::size_t hash_ahead = 2;
    std::size_t ahead_hash[hash_ahead + 1] = {};
    auto content_of = [&](std::size_t i) -> const std::string* {
      const Message* m = all[i].get();
      return (m && m->content && !m->content->empty()) ? &*m->content : nullptr;
    };
    auto hash_early = [&](std::size_t i) {
      if (i >= all.size()) return;
      if (const std::string* text = content_of(i)) {
        const std::size_t h = hash_text(*text);
        ahead_hash[i % (hash_ahead + 1)] = h;
        content_index.prefetch_slot(h);
      }
    };
    for (std::size_t i = 0; i < hash_ahead; ++i) hash_early(i);
    for (std::size_t index = 0; index < all.size(); ++index) {
      if (index + 8 < all.size()) prefetch(all[index + 8].get());
      if (index + 4 < all.size()) {
        if (const Message* next = all[index + 4].get()) {
          if (const User* u = next->user.get()) {
            prefetch(&u->uin);
            prefetch(&u->username);
          }
          if (next->content) prefetch_range(next->content->data(), next->content->size());
        }
      }
      hash_early(index + hash_ahead);
      const Message* m = all[index].get();
      if (!m) continue;
      if (const User* u = m->user.get()) {
        const auto [entry, fresh] = pair_index.insert(hash_pair(u->username, u->uin), [&](std::size_t e) {
          return pairs[e].username == u->username && pairs[e].uin == u->uin;
        });
        if (fresh) {
          pairs.push_back({u->username, u->uin, 1});
        } else {
          ++pairs[entry].count;
        }
      }
      if (!m->content || m->content->empty()) continue;
      const std::string& content = *m->content;
      const auto [entry, fresh] = content_index.insert(
          ahead_hash[index % (hash_ahead + 1)], [&](std::size_t e) { return kept[e].content == content; });
      if (fresh) {
        std::uint8_t marks = 0;
        if (name) {
          if (leave.in(content)) marks |= has_leave;
          if (forward.in(content)) marks |= has_forward;
          if (name_finder.in(content)) marks |= has_name;
        }
        kept.push_back({content, index, time_key(*m), marks});
      } else {
        kept[entry].index = index;
        kept[entry].key = time_key(*m);
      }
    }
    state.most_interactive_user = top_ten(pairs);
    pairs.clear();

    // 2. Friends.
    dedupe_friends(state.friends);

    // 3 (continued), 4. Newest first, a missing time as the earliest; the
    // sort is stable (equal times keep the order above).
    std::vector<std::pair<std::int64_t, std::uint32_t>> order(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) order[i] = {kept[i].key, std::uint32_t(i)};
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second < b.second;
    });
    std::vector<MessagePtr> sorted;
    sorted.reserve(kept.size());
    std::vector<std::uint8_t> marks;
    marks.reserve(kept.size());
    for (const auto& o : order) {  // nothing here can fail: moved, not copied
      sorted.push_back(std::move(state.all_messages[kept[o.second].index]));
      marks.push_back(kept[o.second].marks);
    }
    release(std::exchange(state.all_messages, std::move(sorted)));  // the dropped duplicates

    // 5. Classification, in that order. The tests look at the content as it
    // was; the removals work on a copy that becomes the new content.
    if (!name) throw std::runtime_error("no logged-in user");
    const Finder name_colon(*name + name_suffix);
    for (std::size_t i = 0; i < state.all_messages.size(); ++i) {
      if (i + 8 < state.all_messages.size()) prefetch(state.all_messages[i + 8].get());
      if (i + 4 < state.all_messages.size() && (marks[i + 4] & has_name)) {
        const Message& next = *state.all_messages[i + 4];
        prefetch_range(next.content->data(), next.content->size());
        prefetch(next.user.get());
      }
      const MessagePtr& m = state.all_messages[i];
      const std::uint8_t mark = marks[i];
      if (mark & has_leave) {
        state.leaves.push_back(m);
        if (mark & has_name) *m->content = name_finder.remove_from(name_finder.remove_from(*m->content));
      } else if (mark & has_forward) {
        state.forward.push_back(m);
        if (mark & has_name) *m->content = name_finder.remove_from(*m->content);
      } else if (mark & has_name) {
        m->user = state.now_login_user;
        *m->content = name_finder.remove_from(name_colon.remove_from(*m->content));
        state.user_says.push_back(m);
      } else {
        // Neither the name nor the name with its colon occurs: nothing to remove.
        state.other.push_back(m);
      }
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
