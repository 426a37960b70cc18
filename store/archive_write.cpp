// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "store/archive_impl.hpp"
#include "store/candidates.hpp"
#include "store/identity.hpp"

namespace tessaly {

namespace {

// Whether the list's content is the text without its line breaks, as the
// page gives it as a rule; the item table then keeps only the text.
bool content_follows_text(const std::optional<std::string>& content, std::string_view text) {
  if (!content) return false;
  std::string_view rest = *content;
  while (!text.empty()) {
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, line_end);
    if (!rest.starts_with(line)) return false;
    rest.remove_prefix(line.size());
    text.remove_prefix(std::min(line_end + 1, text.size()));
  }
  return rest.empty();
}

// One item of a page, in the forms the item table keeps. Its texts are
// views of the page's item, which outlives it.
struct Reading {
  const FeedItem* source = nullptr;
  bool has_author = false;
  std::string_view author_uin;
  std::string_view author_name;
  std::string_view text;
  bool content_from_text = false;         // the list's content is the text without its line breaks
  std::vector<std::string> list_picture;  // the list's picture, for an item without the page's
  std::optional<std::int64_t> post_time;
  std::optional<std::int64_t> exact_time;  // abstime in local microseconds
  TimeWindow window;
  std::int64_t sort_time = 0;
  std::int64_t key = 0;

  const std::vector<std::string>& pictures() const {
    return list_picture.empty() ? source->pictures : list_picture;
  }
};

// Items from a producer that fills only the list record still get a text
// and their picture: the list's forms stand in for the page's.
Reading reading_of(const FeedItem& item) {
  Reading r;
  r.source = &item;
  const Message& m = *item.message;
  if (m.user) {
    r.has_author = true;
    r.author_uin = m.user->uin;
    r.author_name = m.user->username;
  }
  r.text = item.text.empty() && m.content ? std::string_view(*m.content) : std::string_view(item.text);
  r.content_from_text = content_follows_text(m.content, r.text);
  if (item.pictures.empty() && m.images) r.list_picture.push_back(*m.images);
  // A text-less item has no time in its list record, but keeps its own.
  const std::optional<DateTime>& time = m.time ? m.time : item.time;
  if (time) r.post_time = to_micros(*time);
  if (item.abstime) r.exact_time = to_micros(local_from_unix(*item.abstime));
  r.window = reading_window(item.time_text, time);
  r.key = identity_key(r.author_uin, r.text, r.pictures());
  return r;
}

const std::optional<std::string>& stored_content(const Reading& r) {
  static const std::optional<std::string> none;
  return r.content_from_text ? none : r.source->message->content;
}

// An item without a time sorts right after the item before it on its page.
void assign_sort_times(std::vector<Reading>& readings, std::int64_t fallback) {
  const auto timed =
      std::find_if(readings.begin(), readings.end(), [](const Reading& r) { return r.post_time; });
  std::int64_t previous = timed == readings.end() ? fallback : *timed->post_time;
  for (Reading& r : readings) {
    r.sort_time = r.post_time.value_or(previous);
    previous = r.sort_time;
  }
}

// One picture of a new item; the address belongs to the page's reading.
struct PictureLink {
  std::int64_t item_id = 0;
  std::int64_t position = 0;
  const std::string* url = nullptr;
};

constexpr int links_per_statement = 16;

// INSERT INTO item_picture with links_per_statement rows of parameters. The
// text lives as long as the program, as the statement cache needs.
const char* many_links_sql() {
  static const std::string text = [] {
    std::string sql = "INSERT INTO item_picture(item_id, position, url) VALUES (?, ?, ?)";
    for (int k = 1; k < links_per_statement; ++k) sql += ", (?, ?, ?)";
    return sql;
  }();
  return text.c_str();
}

// A new item of the page and the row it gets.
struct NewItem {
  std::int64_t id = 0;
  const Reading* reading = nullptr;
};

constexpr int item_column_count = 26;
constexpr int items_per_statement = 10;
std::string item_insert_sql(int rows) {
  std::string sql =
      "INSERT INTO item(id, identity_key, has_author, author_uin, author_name, state_label, post_time, "
      "time_text, time_low, time_high, sort_time, content_stored, text, image, has_comment, comment_time, "
      "comment_content, first_seen, last_seen, comment_time_text, content_from_text, abstime, exact_time, "
      "service_id, original_id, comment_count) VALUES ";
  for (int k = 0; k < rows; ++k) {
    sql += k ? ", " : "";
    sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  }
  return sql;
}

// The statements' texts live as long as the program, as the statement cache
// needs.
const char* one_item_sql() {
  static const std::string text = item_insert_sql(1);
  return text.c_str();
}

const char* many_items_sql() {
  static const std::string text = item_insert_sql(items_per_statement);
  return text.c_str();
}

struct Match {
  std::int64_t id = 0;
  std::int64_t window_width = 0;
};

}  // namespace

void Archive::set_owner(const std::string& uin, const std::string& name) {
  sql::Transaction transaction(*impl_->db);
  auto& put = impl_->statement(
      "INSERT INTO meta(key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  put.bind(1, std::string_view("owner_uin")).bind(2, uin).run();
  put.bind(1, std::string_view("owner_name")).bind(2, name).run();
  transaction.commit();
}

std::int64_t Archive::begin_harvest(HarvestMode mode) {
  std::optional<std::int64_t> cycle;
  if (mode == HarvestMode::resume) {
    cycle = open_cycle();
    if (!cycle) throw ArchiveError(ArchiveErrorKind::failed, "没有未完成的完整获取可以继续");
  }
  sql::Transaction transaction(*impl_->db);
  impl_->statement("INSERT INTO harvest(mode, cycle, started_at) VALUES (?, ?, ?)")
      .bind(1, mode_name(mode))
      .bind(2, cycle)
      .bind(3, impl_->now_micros())
      .run();
  const std::int64_t id = impl_->db->last_insert_id();
  if (mode == HarvestMode::first || mode == HarvestMode::full) {
    impl_->statement("UPDATE harvest SET cycle = id WHERE id = ?").bind(1, id).run();
    // A new reading of the whole feed replaces any unfinished one.
    impl_->statement("DELETE FROM feed_segment WHERE cycle <> ?").bind(1, id).run();
  }
  transaction.commit();
  return id;
}

void Archive::set_feed_count(std::int64_t harvest, std::int64_t count) {
  impl_->statement("UPDATE harvest SET feed_count = ? WHERE id = ?").bind(1, count).bind(2, harvest).run();
}

void Archive::end_harvest(std::int64_t harvest, RunOutcome outcome, std::int64_t pages_lost) {
  impl_->statement("UPDATE harvest SET ended_at = ?, outcome = ?, pages_lost = ? WHERE id = ?")
      .bind(1, impl_->now_micros())
      .bind(2, outcome_name(outcome))
      .bind(3, pages_lost)
      .bind(4, harvest)
      .run();
}

std::int64_t Archive::complete_cycle(std::int64_t harvest) {
  const auto cycle = impl_->cycle_of(harvest);
  if (!cycle) throw ArchiveError(ArchiveErrorKind::failed, "这次获取不是完整获取，无法标记已删除的内容");
  sql::Transaction transaction(*impl_->db);
  impl_->statement("UPDATE item SET gone_since = ? WHERE last_seen < ? AND gone_since IS NULL")
      .bind(1, harvest)
      .bind(2, *cycle)
      .run();
  const std::int64_t gone = impl_->db->changes();
  impl_->statement("UPDATE item SET gone_since = NULL WHERE last_seen >= ? AND gone_since IS NOT NULL")
      .bind(1, *cycle)
      .run();
  impl_->statement("DELETE FROM feed_segment WHERE cycle = ?").bind(1, *cycle).run();
  impl_->statement("UPDATE harvest SET completes_cycle = 1 WHERE id = ?").bind(1, harvest).run();
  transaction.commit();
  return gone;
}

std::int64_t Archive::index_for_search(std::int64_t limit) {
  sql::Transaction transaction(*impl_->db);
  impl_->db->exec("CREATE TEMP TABLE IF NOT EXISTS search_batch(item_id INTEGER PRIMARY KEY)");
  // Changed items first, then the oldest items the index has not taken yet.
  impl_->statement("INSERT INTO search_batch SELECT item_id FROM search_pending ORDER BY item_id LIMIT ?")
      .bind(1, limit)
      .run();
  impl_
      ->statement(
          "INSERT INTO search_batch SELECT id FROM item WHERE id > (SELECT indexed_through FROM "
          "search_progress) ORDER BY id LIMIT max(0, ? - (SELECT count(*) FROM search_batch))")
      .bind(1, limit)
      .run();
  impl_->db->exec(
      "INSERT INTO item_search(rowid, text, comment_content, author_name) "
      "SELECT i.id, i.text, i.comment_content, i.author_name FROM search_batch b JOIN item i ON i.id = "
      "b.item_id; "
      "DELETE FROM search_pending WHERE item_id IN (SELECT item_id FROM search_batch); "
      "UPDATE search_progress SET indexed_through = "
      "max(indexed_through, coalesce((SELECT max(item_id) FROM search_batch), 0)); "
      "DELETE FROM search_batch");
  const std::int64_t left = impl_->db->scalar("SELECT count(*) FROM search_queue");
  transaction.commit();
  return left;
}

std::optional<std::int64_t> Archive::Impl::cycle_of(std::int64_t harvest) {
  auto& query = statement("SELECT cycle FROM harvest WHERE id = ?");
  query.bind(1, harvest);
  if (!query.step()) return std::nullopt;
  return query.optional_integer(0);
}

std::optional<std::int64_t> Archive::open_cycle() {
  auto& query =
      impl_->statement("SELECT cycle FROM harvest WHERE cycle IS NOT NULL ORDER BY id DESC LIMIT 1");
  if (!query.step()) return std::nullopt;
  const std::int64_t cycle = query.integer(0);
  auto& done = impl_->statement("SELECT 1 FROM harvest WHERE cycle = ? AND completes_cycle = 1");
  done.bind(1, cycle);
  if (done.step()) return std::nullopt;
  return cycle;
}

namespace {

class PageWriter {
 public:
  PageWriter(Archive::Impl& impl, std::int64_t harvest, const std::vector<Reading>& readings)
      : impl_(impl), harvest_(harvest) {
    std::vector<CandidateQuery> queries;
    queries.reserve(readings.size());
    for (const Reading& r : readings) queries.push_back(CandidateQuery{r.key, r.window, bool(r.post_time)});
    candidates_ = find_candidates(impl_, queries);
  }

  // Writes a person met; one already written by this harvest under the same
  // name is skipped. A new avatar address clears the saved avatar's path, so
  // that the next picture download fetches it again (the old file is
  // replaced then).
  void meet(const User& person) {
    auto& written = impl_.people_written;
    if (impl_.people_harvest != harvest_) {
      written.clear();
      impl_.people_harvest = harvest_;
    }
    const auto known = written.find(person.uin);
    if (known != written.end() && known->second == person.username) return;
    impl_
        .statement(
            "INSERT INTO person(uin, name, avatar_url, first_seen, last_seen) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT(uin) DO UPDATE SET name = excluded.name, avatar_url = excluded.avatar_url, "
            "avatar_path = CASE WHEN avatar_url = excluded.avatar_url THEN avatar_path END, "
            "last_seen = excluded.last_seen")
        .bind(1, person.uin)
        .bind(2, person.username)
        .bind(3, person.avatar_url)
        .bind(4, harvest_)
        .bind(5, harvest_)
        .run();
    written[person.uin] = person.username;
  }

  // Returns the row and whether it is new.
  std::pair<std::int64_t, bool> put(const Reading& r) {
    if (const auto match = find(r)) {
      update(*match, r);
      taken_.insert(match->id);
      return {match->id, false};
    }
    const std::int64_t id = insert(r);
    taken_.insert(id);
    return {id, true};
  }

  // The page's new items, several rows a statement.
  void write_new_items() {
    std::size_t next = 0;
    auto& many = impl_.statement(many_items_sql());
    for (; next + items_per_statement <= new_items_.size(); next += items_per_statement) {
      for (int k = 0; k < items_per_statement; ++k)
        bind_item(many, k * item_column_count + 1, new_items_[next + k]);
      many.run();
    }
    auto& one = impl_.statement(one_item_sql());
    for (; next < new_items_.size(); ++next) {
      bind_item(one, 1, new_items_[next]);
      one.run();
    }
  }

  // The pictures of the page's new items, by address, several rows a
  // statement (running a statement costs more than a row). The picture
  // table learns of an address only when its download is recorded.
  void write_pictures() {
    const auto bind_row = [](sql::Statement& statement, int first, const PictureLink& row) {
      statement.bind(first, row.item_id).bind(first + 1, row.position).bind_borrowed(first + 2, *row.url);
    };
    std::size_t next = 0;
    auto& many = impl_.statement(many_links_sql());
    for (; next + links_per_statement <= item_pictures_.size(); next += links_per_statement) {
      for (int k = 0; k < links_per_statement; ++k) bind_row(many, 3 * k + 1, item_pictures_[next + k]);
      many.run();
    }
    auto& one = impl_.statement("INSERT INTO item_picture(item_id, position, url) VALUES (?, ?, ?)");
    for (; next < item_pictures_.size(); ++next) {
      bind_row(one, 1, item_pictures_[next]);
      one.run();
    }
  }

 private:
  // Where both readings carry the service's id, identity is the id: exact,
  // without a time window. The window rule is for items without one.
  std::optional<Match> find(const Reading& r) const {
    if (!r.source->id.empty()) {
      if (auto by_id = find_by_id(r.source->id)) return by_id;
    }
    const auto found = candidates_.find(r.key);
    if (found == candidates_.end()) return std::nullopt;
    std::optional<Match> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const Candidate& c : found->second) {
      if (taken_.count(c.id) || !c.window.overlaps(r.window)) continue;
      if (c.author_uin != r.author_uin || c.text != r.text) continue;
      if (!c.service_id.empty() && !r.source->id.empty()) continue;  // two ids that differ
      const std::int64_t distance =
          c.post_time && r.post_time ? std::abs(*c.post_time - *r.post_time) : std::int64_t{0};
      if (!best || distance < best_distance) {
        best = Match{c.id, c.window.width()};
        best_distance = distance;
      }
    }
    return best;
  }

  std::optional<Match> find_by_id(const std::string& id) const {
    auto& query = impl_.statement("SELECT id, time_low, time_high FROM item WHERE service_id = ?");
    query.bind(1, id);
    std::optional<Match> match;
    while (query.step()) {
      const std::int64_t row = query.integer(0);
      if (taken_.count(row)) continue;
      match = Match{row, TimeWindow{query.integer(1), query.integer(2)}.width()};
      break;
    }
    query.reset();
    return match;
  }

  static std::optional<std::int64_t> comment_time(const Message& m) {
    if (!m.comment || !m.comment->time) return std::nullopt;
    return to_micros(*m.comment->time);
  }

  static const std::optional<std::string>& comment_content(const Message& m) {
    static const std::optional<std::string> none;
    return m.comment ? m.comment->content : none;
  }

  // A new item gets the id SQLite would give it (the highest + 1; this
  // writer holds the archive's lock) and waits for write_new_items.
  std::int64_t insert(const Reading& r) {
    if (next_id_ == 0) {
      auto& highest = impl_.statement("SELECT coalesce(max(id), 0) + 1 FROM item");
      next_id_ = highest.step() ? highest.integer(0) : 1;
      highest.reset();
    }
    if (!r.post_time) impl_.has_untimed_items = true;
    const std::int64_t id = next_id_++;
    new_items_.push_back(NewItem{id, &r});
    const auto& pictures = r.pictures();
    for (std::size_t position = 0; position < pictures.size(); ++position) {
      item_pictures_.push_back(PictureLink{id, std::int64_t(position), &pictures[position]});
    }
    return id;
  }

  void bind_item(sql::Statement& statement, int first, const NewItem& item) const {
    const Reading& r = *item.reading;
    const Message& m = *r.source->message;
    statement.bind(first, item.id)
        .bind(first + 1, r.key)
        .bind(first + 2, std::int64_t{r.has_author})
        .bind_borrowed(first + 3, r.author_uin)
        .bind_borrowed(first + 4, r.author_name)
        .bind_borrowed(first + 5, m.type)
        .bind(first + 6, r.post_time)
        .bind_borrowed(first + 7, r.source->time_text)
        .bind(first + 8, r.window.low)
        .bind(first + 9, r.window.high)
        .bind(first + 10, r.sort_time)
        .bind_borrowed(first + 11, stored_content(r))
        .bind_borrowed(first + 12, r.text)
        .bind_borrowed(first + 13, m.images)
        .bind(first + 14, std::int64_t{m.comment != nullptr})
        .bind(first + 15, comment_time(m))
        .bind_borrowed(first + 16, comment_content(m))
        .bind(first + 17, harvest_)
        .bind(first + 18, harvest_)
        .bind_borrowed(first + 19, r.source->comment_time_text)
        .bind(first + 20, std::int64_t{r.content_from_text})
        .bind(first + 21, abstime_of(r))
        .bind(first + 22, r.exact_time)
        .bind(first + 23, id_or_null(r.source->id))
        .bind(first + 24, id_or_null(r.source->original_id))
        .bind(first + 25, comment_count_of(r));
  }

  static std::optional<std::int64_t> abstime_of(const Reading& r) {
    if (!r.source->abstime) return std::nullopt;
    return static_cast<std::int64_t>(*r.source->abstime);
  }

  static std::optional<std::int64_t> comment_count_of(const Reading& r) {
    if (!r.source->comment_count) return std::nullopt;
    return static_cast<std::int64_t>(*r.source->comment_count);
  }

  static std::optional<std::string> id_or_null(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
  }

  // The newest reading's comment, label, author name and list forms win; its
  // time wins unless it is vaguer than the stored one.
  void update(const Match& match, const Reading& r) {
    const Message& m = *r.source->message;
    impl_
        .statement(
            "UPDATE item SET has_author = ?, author_name = ?, state_label = ?, content_stored = ?, "
            "image = ?, has_comment = ?, comment_time = ?, comment_content = ?, last_seen = ?, "
            "gone_since = NULL, comment_time_text = ?, content_from_text = ?, "
            "abstime = coalesce(?, abstime), exact_time = coalesce(?, exact_time), "
            "service_id = coalesce(?, service_id), original_id = coalesce(?, original_id), "
            "comment_count = coalesce(?, comment_count) WHERE id = ?")
        .bind(1, std::int64_t{r.has_author})
        .bind_borrowed(2, r.author_name)
        .bind_borrowed(3, m.type)
        .bind_borrowed(4, stored_content(r))
        .bind_borrowed(5, m.images)
        .bind(6, std::int64_t{m.comment != nullptr})
        .bind(7, comment_time(m))
        .bind_borrowed(8, comment_content(m))
        .bind(9, harvest_)
        .bind_borrowed(10, r.source->comment_time_text)
        .bind(11, std::int64_t{r.content_from_text})
        .bind(12, abstime_of(r))
        .bind(13, r.exact_time)
        .bind(14, id_or_null(r.source->id))
        .bind(15, id_or_null(r.source->original_id))
        .bind(16, comment_count_of(r))
        .bind(17, match.id)
        .run();
    if (r.window.width() > match.window_width) return;
    impl_
        .statement(
            "UPDATE item SET post_time = ?, time_text = ?, time_low = ?, time_high = ?, sort_time = ? "
            "WHERE id = ?")
        .bind(1, r.post_time)
        .bind_borrowed(2, r.source->time_text)
        .bind(3, r.window.low)
        .bind(4, r.window.high)
        .bind(5, r.sort_time)
        .bind(6, match.id)
        .run();
  }

  Archive::Impl& impl_;
  std::int64_t harvest_;
  CandidatesByKey candidates_;
  std::unordered_set<std::int64_t> taken_;  // rows already matched or added on this page
  std::int64_t next_id_ = 0;                // 0 until the page's first new item
  std::vector<NewItem> new_items_;
  std::vector<PictureLink> item_pictures_;
};

PageResult write_page(Archive::Impl& impl, std::int64_t harvest, const StoredPage& page,
                      const std::vector<Reading>& readings) {
  sql::Transaction transaction(*impl.db);
  PageWriter writer(impl, harvest, readings);
  for (const UserPtr& person : page.people) {
    if (person) writer.meet(*person);
  }
  PageResult result;
  result.item_ids.reserve(readings.size());
  for (const Reading& r : readings) {
    if (r.source->message->user) writer.meet(*r.source->message->user);
    const auto [id, is_new] = writer.put(r);
    result.item_ids.push_back(id);
    result.new_items += is_new ? 1 : 0;
  }
  writer.write_new_items();
  writer.write_pictures();
  if (const auto cycle = impl.cycle_of(harvest)) impl.record_segment(harvest, *cycle, page, result.item_ids);
  impl.statement("UPDATE harvest SET pages_read = pages_read + 1, new_items = new_items + ? WHERE id = ?")
      .bind(1, std::int64_t{result.new_items})
      .bind(2, harvest)
      .run();
  transaction.commit();
  return result;
}

}  // namespace

PageResult Archive::store_page(std::int64_t harvest, const StoredPage& page) {
  std::vector<Reading> readings;
  readings.reserve(page.items.size());
  for (const FeedItem& item : page.items) {
    if (item.message) readings.push_back(reading_of(item));
  }
  assign_sort_times(readings, impl_->now_micros());
  try {
    return write_page(*impl_, harvest, page, readings);
  } catch (...) {
    impl_->people_written.clear();  // the rollback undid them
    throw;
  }
}

}  // namespace tessaly
