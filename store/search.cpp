#include "store/search.hpp"

#include <algorithm>
#include <variant>

#include "store/match_ranges.hpp"
#include "store/search_internal.hpp"

namespace tessaly {

using namespace search_detail;

namespace {

// A WHERE clause built from parts, with its parameters in order.
struct Conditions {
  std::string sql;
  std::vector<std::variant<std::int64_t, std::string, std::nullptr_t>> values;

  void add(std::string_view condition) {
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += condition;
  }

  void bind_all(sql::Statement& statement) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
        statement.bind(index, *n);
      } else if (const auto* s = std::get_if<std::string>(&values[i])) {
        statement.bind(index, *s);
      } else {
        statement.bind_null(index);
      }
    }
  }
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text as one FTS5 phrase: quoted, its quotes doubled.
std::string fts_phrase(const std::string& text) {
  std::string phrase = "\"";
  for (const char c : text) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + "\"";
}

// The text as a LIKE pattern that matches it anywhere, escaped with '\'.
std::string like_pattern(const std::string& text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

void add_text(Conditions& where, const std::string& text) {
  if (text.empty()) return;
  if (utf8_length(text) >= 3) {
    where.add("id IN (SELECT rowid FROM item_search WHERE item_search MATCH ?)");
    where.values.emplace_back(fts_phrase(text));
    return;
  }
  where.add(
      "(text LIKE ? ESCAPE '\\' OR comment_content LIKE ? ESCAPE '\\' OR author_name LIKE ? ESCAPE '\\')");
  for (int i = 0; i < 3; ++i) where.values.emplace_back(like_pattern(text));
}

void add_filter(Conditions& where, const SearchFilter& filter, const std::optional<std::string>& owner) {
  if (filter.year) {
    const auto [first, end] = time_span(*filter.year, filter.month);
    where.add("sort_time >= ? AND sort_time < ?");
    where.values.emplace_back(first);
    where.values.emplace_back(end);
  }
  if (filter.person_uin) {
    where.add("author_uin = ?");
    where.values.emplace_back(*filter.person_uin);
  }
  if (filter.pictures_only) where.add("EXISTS (SELECT 1 FROM item_picture ip WHERE ip.item_id = item.id)");
  if (filter.kind) {
    where.add(kind_condition);
    if (owner) {
      where.values.emplace_back(*owner);
    } else {
      where.values.emplace_back(nullptr);
    }
    where.values.emplace_back(static_cast<std::int64_t>(*filter.kind));
  }
}

void mark_matches(SearchHit& hit, const std::string& text) {
  hit.text_matches = find_matches(hit.text, text);
  if (hit.comment) hit.comment_matches = find_matches(*hit.comment, text);
  hit.author_matches = find_matches(hit.author_name, text);
}

}  // namespace

SearchPage search(Archive& archive, const SearchQuery& query) {
  sql::Db& db = archive.database();
  register_functions(db);
  ReadSnapshot snapshot(db);
  const std::optional<std::string> owner = owner_name(db);
  const std::string text = trimmed(query.text);

  Conditions where;
  add_text(where, text);
  add_filter(where, query.filter, owner);
  // One pass in the table's own order gives both the page and the count;
  // walking the time index instead would read the rows out of order.
  sql::Statement matches(db, "SELECT id, sort_time FROM item" + where.sql);
  where.bind_all(matches);
  std::vector<std::pair<std::int64_t, std::int64_t>> found;  // (sort_time, id)
  while (matches.step()) found.emplace_back(matches.integer(1), matches.integer(0));
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::int64_t> ids(found.size());
  std::transform(found.begin(), found.end(), ids.begin(), [](const auto& f) { return f.second; });

  SearchPage page;
  page.total = static_cast<std::int64_t>(ids.size());
  const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(query.offset, 0, page.total));
  const auto count = std::min(ids.size() - first, static_cast<std::size_t>(std::max<std::int64_t>(query.limit, 0)));
  const std::vector<std::int64_t> shown(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                        ids.begin() + static_cast<std::ptrdiff_t>(first + count));
  page.hits = load_hits(db, shown, owner);
  for (SearchHit& hit : page.hits) mark_matches(hit, text);
  return page;
}

}  // namespace tessaly
