// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/identity.hpp"
#include "store/module_search.hpp"
#include "store/search_internal.hpp"

namespace tessaly::search_detail {

namespace {

// Supplies what the search and the timeline share: the owner's details from the meta table, a read
// transaction, the loading of full hits for a page of ids, and the time limits of a year or month.
// Callers open the snapshot first, so that the ids they select and the rows loaded for them come
// from the same state. A missing meta key gives nullopt.
std::optional<std::string> meta_value(sql::Db& db, std::string_view key) {
  sql::Statement query(db, "SELECT value FROM meta WHERE key = ?");
  query.bind(1, key);
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

}  // namespace

std::optional<std::string> owner_name(sql::Db& db) {
  return meta_value(db, "owner_name");
}

std::optional<std::string> owner_uin(sql::Db& db) {
  return meta_value(db, "owner_uin");
}

// SQLite does not nest BEGIN, so only one of these may be open on a connection at a time. A plain
// BEGIN is deferred: the snapshot is fixed by the first read after it.
ReadSnapshot::ReadSnapshot(sql::Db& db) : db_(db) {
  db_.exec("BEGIN");
}

// An exception leaving a destructor would end the program, so a failing COMMIT is swallowed.
ReadSnapshot::~ReadSnapshot() {
  try {
    db_.exec("COMMIT");
  } catch (...) {  // nothing was written: the snapshot only ends
  }
}

// Ids that find no row are skipped, so the result can be shorter than `ids`. Both statements are
// prepared once and bound again for each id.
std::vector<SearchHit> load_hits(sql::Db& db, const std::vector<std::int64_t>& ids,
                                 const std::optional<std::string>& owner) {
  sql::Statement row(db,
                     "SELECT coalesce(exact_time, sort_time), coalesce(exact_time, post_time), time_text, "
                     "author_uin, author_name, text, comment_content, content, "
                     "(SELECT avatar_path FROM person WHERE person.uin = item_with_content.author_uin), "
                     "gone_since IS NOT NULL "
                     "FROM item_with_content WHERE id = ?");
  // An address without a picture row still waits for its download.
  sql::Statement pictures(db,
                          "SELECT ip.url, CASE WHEN p.status = 'saved' THEN p.local_path END "
                          "FROM item_picture ip LEFT JOIN picture p ON p.url = ip.url "
                          "WHERE ip.item_id = ? ORDER BY ip.position");
  std::vector<SearchHit> hits;
  hits.reserve(ids.size());
  // Created at the first module id, so a page of plain items does without the loader and the
  // owner_uin query.
  std::optional<module_search::HitLoader> modules;
  for (const std::int64_t id : ids) {
    if (module_search::is_module_id(id)) {
      if (!modules) modules.emplace(db, module_search::Owner{owner_uin(db), owner});
      if (auto hit = modules->load(id)) hits.push_back(std::move(*hit));
      continue;
    }
    row.bind(1, id);
    if (!row.step()) {
      row.reset();
      continue;
    }
    SearchHit hit;
    hit.id = id;
    hit.time = from_micros(row.integer(0));
    if (!row.is_null(1)) hit.post_time = from_micros(row.integer(1));
    hit.time_text = row.text(2);
    hit.author_uin = row.text(3);
    hit.author_name = row.text(4);
    hit.text = row.text(5);
    hit.comment = row.optional_text(6);
    const std::optional<std::string> content = row.optional_text(7);
    hit.kind = kind_of_content(content, owner);
    hit.author_avatar_file = row.optional_text(8);
    hit.gone = row.integer(9) != 0;
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each path
    // resets before the next id.
    row.reset();
    pictures.bind(1, id);
    while (pictures.step()) {
      // Still empty only at the lowest position, so this is the first picture's file, or nullopt
      // if that one is not saved, even when later ones are. picture_files runs parallel to
      // pictures.
      if (hit.pictures.empty()) hit.first_picture_file = pictures.optional_text(1);
      hit.pictures.push_back(pictures.text(0));
      hit.picture_files.push_back(pictures.optional_text(1));
    }
    pictures.reset();
    hits.push_back(std::move(hit));
  }
  return hits;
}

// The end is excluded, so neighbouring spans do not overlap. December ends in the next year: 2023
// with month 12 runs from 1 December 2023 up to 1 January 2024.
std::pair<std::int64_t, std::int64_t> time_span(int year, std::optional<unsigned> month) {
  if (!month) return {to_micros(make_datetime(year, 1, 1)), to_micros(make_datetime(year + 1, 1, 1))};
  const DateTime first = make_datetime(year, *month, 1);
  const DateTime end = *month == 12 ? make_datetime(year + 1, 1, 1) : make_datetime(year, *month + 1, 1);
  return {to_micros(first), to_micros(end)};
}

}  // namespace tessaly::search_detail
