// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/module_search.hpp"

#include <algorithm>

#include "core/datetime.hpp"
#include "parsing/blog_html.hpp"
#include "parsing/markup_text.hpp"
#include "store/identity.hpp"
#include "store/module_schema.hpp"

namespace tessaly::module_search {

// One source's rows. Outside the unnamed namespace: HitLoader keeps them.
struct SourceQuery {
  Source source;
  std::string sql;  // its rows, whose first column is the rowid and second the Unix time
  // The pictures of one row: address, saved file.
  std::string pictures;
};

namespace {

// Three bits hold the numbers 0 to 7. Source uses 1 to 4; a value above 7 would spill into the
// bits of the row.
constexpr int kSourceBits = 3;

// Row 5 of the board (2) gives (5 << 3) | 2 = 42, so the id is -42. As sources start at 1, even
// row 0 gets an id below zero.
std::int64_t entry_id(Source source, std::int64_t row) {
  return -((row << kSourceBits) | static_cast<int>(source));
}

// The comments (and replies, indented) of one row, a line each: "name：text".
constexpr const char* kPostComments =
    "(SELECT group_concat(line, char(10)) FROM ("
    " SELECT coalesce(nullif(c.name, ''), c.uin, '') || '：' || c.content AS line, c.position AS a, -1 AS b"
    " FROM post_comment c WHERE c.tid = x.tid"
    " UNION ALL SELECT '  ' || coalesce(nullif(r.name, ''), r.uin, '') || '：' || r.content, c.position,"
    " r.position FROM post_reply r JOIN post_comment c ON c.tid = r.tid AND c.comment_id = r.comment_id"
    " WHERE r.tid = x.tid ORDER BY a, b))";

// The feed's item of a 说说: linked when the 说说 was stored, or stored by
// the feed since.
constexpr const char* kLinkedItem =
    "coalesce(x.item_id, (SELECT i.id FROM item i WHERE i.service_id = x.tid ORDER BY i.id LIMIT 1))";

// Lists only modules with a version above 0, so that no statement names a table that was never
// made. The columns after the first two differ by source and must match the numbers read in
// entry_of(). Each row query has to end with its FROM clause and the alias x, because callers
// append WHERE or LIMIT to it.
std::vector<SourceQuery> queries(sql::Db& db) {
  std::vector<SourceQuery> all;
  // The gone column is read from version 2 of the posts module on; for version 1 a literal 0 fills
  // its place, so column 8 exists either way.
  if (const int posts = module_schema::version_of(db, "posts"); posts > 0)
    all.push_back(
        {Source::posts,
         std::string("SELECT x.rowid, x.created_time, x.content, x.rt_name, x.rt_content, ") + kLinkedItem +
             ", " + kPostComments + ", (SELECT count(*) FROM post_picture pp WHERE pp.tid = x.tid), " +
             (posts >= 2 ? "x.gone" : "0") + " FROM post x",
         "SELECT pp.url, (SELECT local_path FROM picture p WHERE p.url = pp.url AND p.status = 'saved') "
         "FROM post_picture pp JOIN post x ON x.tid = pp.tid WHERE x.rowid = ? ORDER BY pp.position"});
  if (module_schema::version_of(db, "board") > 0)
    all.push_back(
        {Source::board,
         "SELECT x.rowid, x.time, x.uin, x.nickname, x.text, (SELECT group_concat(line, char(10)) FROM"
         " (SELECT coalesce(nullif(r.nickname, ''), r.uin) || '：' || r.text AS line FROM board_reply r"
         " WHERE r.message_id = x.id ORDER BY r.position)) FROM board_message x",
         ""});
  // In the picture query an empty file name becomes NULL, so a blog picture without a copy reads
  // like a post picture without one.
  if (module_schema::version_of(db, "blogs") > 0)
    all.push_back(
        {Source::blogs,
         "SELECT x.rowid, x.time, x.title, x.html, (SELECT group_concat(line, char(10)) FROM"
         " (SELECT coalesce(nullif(c.nickname, ''), c.uin) || '：' || c.text AS line FROM blog_comment c"
         " WHERE c.blog_id = x.id ORDER BY c.position)),"
         " (SELECT count(*) FROM blog_picture bp WHERE bp.blog_id = x.id) FROM blog x",
         "SELECT bp.url, nullif(bp.file, '') FROM blog_picture bp JOIN blog x ON x.id = bp.blog_id"
         " WHERE x.rowid = ? ORDER BY bp.rowid"});
  // The count comes from photo_count, but the picture query yields at most the cover, and with no
  // file. An album without a creation time is dated by its last upload.
  if (module_schema::version_of(db, "albums") > 0)
    all.push_back({Source::albums,
                   "SELECT x.rowid, coalesce(x.created, x.last_upload), x.name, x.description, x.photo_count,"
                   " x.cover_url FROM album x",
                   "SELECT x.cover_url, NULL FROM album x WHERE x.rowid = ? AND x.cover_url <> ''"});
  return all;
}

// The line break is added only between two texts that both have content, so neither an empty title
// nor an empty body leaves a blank line.
std::string joined(std::string_view first, std::string_view second) {
  if (second.empty()) return std::string(first);
  if (first.empty()) return std::string(second);
  return std::string(first) + '\n' + std::string(second);
}

// NULL and a text that is empty after harmless_text() both give nullopt, so a comment that is
// present has content.
std::optional<std::string> nonempty_text(const sql::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  std::string text = harmless_text(row.text(column));
  return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

void set_owner(ModuleEntry& entry, const Owner& owner) {
  entry.author_uin = owner.uin.value_or("");
  entry.author_name = owner.name.value_or("");
}

// One row as an entry; `linked` is set to a 说说's feed item.
ModuleEntry entry_of(Source source, const sql::Statement& row, const Owner& owner,
                     std::optional<std::int64_t>& linked, bool& gone) {
  ModuleEntry entry;
  entry.id = entry_id(source, row.integer(0));
  // The caller must have ruled out NULL in column 1; read_entries() and load() both check it
  // before they call.
  entry.time = to_micros(local_from_unix(row.integer(1)));
  // Only the posts case sets these two, so they are cleared here for the other sources.
  linked.reset();
  gone = false;
  switch (source) {
    case Source::posts: {
      set_owner(entry, owner);
      entry.text = harmless_text(row.text(2));
      // A post counts as a forward only if the forwarded text has content. Own text "x" with "y"
      // forwarded from "A" becomes "x", a line break, then "转发 A：y".
      if (const auto forwarded = nonempty_text(row, 4)) {
        entry.text = joined(entry.text,
                            "转发 " + harmless_text(row.optional_text(3).value_or("")) + "：" + *forwarded);
        entry.kind = ItemKind::forward;
      }
      linked = row.optional_integer(5);
      entry.comment = nonempty_text(row, 6);
      entry.pictures = static_cast<std::uint32_t>(row.integer(7));
      gone = row.integer(8) != 0;
      break;
    }
    case Source::board:
      entry.author_uin = harmless_text(row.text(2));
      entry.author_name = harmless_text(row.text(3));
      entry.text = harmless_text(row.text(4));
      entry.comment = nonempty_text(row, 5);
      entry.kind = ItemKind::guest_book;
      break;
    case Source::blogs:
      set_owner(entry, owner);
      // The title forms the first line. The body is sanitized as HTML before its text is taken, so
      // what the sanitizer drops does not reach the entry's text.
      entry.text =
          joined(harmless_text(row.text(2)), clean_text(markup_text(sanitize_blog_html(row.text(3)).html)));
      entry.comment = nonempty_text(row, 4);
      entry.pictures = static_cast<std::uint32_t>(row.integer(5));
      break;
    case Source::albums:
      set_owner(entry, owner);
      entry.text = joined(harmless_text(row.text(2)), harmless_text(row.text(3)));
      entry.pictures = static_cast<std::uint32_t>(row.integer(4));
      break;
  }
  return entry;
}

}  // namespace

std::string_view source_key(Source source) {
  switch (source) {
    case Source::posts:
      return "posts";
    case Source::board:
      return "board";
    case Source::blogs:
      return "blogs";
    case Source::albums:
      return "albums";
  }
  return {};
}

std::string_view source_title(Source source) {
  switch (source) {
    case Source::posts:
      return "说说全文";
    case Source::board:
      return "留言板";
    case Source::blogs:
      return "日志";
    case Source::albums:
      return "相册";
  }
  return {};
}

// Reads each source's table in full and sorts once at the end, since the queries set no order of
// their own.
ModuleEntries read_entries(sql::Db& db, const Owner& owner) {
  ModuleEntries all;
  for (const SourceQuery& query : queries(db)) {
    sql::Statement rows(db, query.sql);
    while (rows.step()) {
      if (rows.is_null(1)) continue;  // no place in time
      std::optional<std::int64_t> linked;
      bool gone = false;
      ModuleEntry entry = entry_of(query.source, rows, owner, linked, gone);
      // A linked post hands over only its text and comments, under the feed item's id; its time,
      // picture count and own id are dropped. If two posts link to the same item, the one read
      // later replaces the earlier.
      if (linked) {
        all.linked[*linked] = entry.comment ? entry.text + '\n' + *entry.comment : entry.text;
        continue;
      }
      all.entries.push_back(std::move(entry));
    }
  }
  // Stable, so that entries of the same time keep the order of queries(): posts, board, blogs,
  // albums.
  std::stable_sort(all.entries.begin(), all.entries.end(),
                   [](const ModuleEntry& a, const ModuleEntry& b) { return a.time > b.time; });
  return all;
}

// The statements of one source, kept for repeated loads. `query` must stay declared before `row`,
// because members are initialised in that order and `row` is built from the SQL in `query`.
// `pictures` stays unset for a source without a picture query, as the board is.
struct HitLoader::Prepared {
  Prepared(sql::Db& db, SourceQuery q) : query(std::move(q)), row(db, query.sql + " WHERE x.rowid = ?") {
    if (!query.pictures.empty()) pictures.emplace(db, query.pictures);
  }
  SourceQuery query;
  sql::Statement row;
  std::optional<sql::Statement> pictures;
};

HitLoader::HitLoader(sql::Db& db, Owner owner) : db_(db), owner_(std::move(owner)) {}

// Defined here because destroying the unique_ptrs needs Prepared to be a complete type, which it
// is not in the header.
HitLoader::~HitLoader() = default;

std::optional<SearchHit> HitLoader::load(std::int64_t id) {
  if (!is_module_id(id)) return std::nullopt;
  // The statements are prepared at the first module id and kept, so a module whose tables appear
  // later is not seen by this loader. The flag is separate from prepared_ because an archive
  // without modules leaves that list empty and would be examined again on each call.
  if (!prepared_all_) {
    for (SourceQuery& query : queries(db_))
      prepared_.push_back(std::make_unique<Prepared>(db_, std::move(query)));
    prepared_all_ = true;
  }
  // The reverse of entry_id(): -42 gives 42, then 42 & 7 = 2 for the board and 42 >> 3 = 5 for the
  // row.
  const std::int64_t code = -id;
  const auto source = static_cast<Source>(code & ((1 << kSourceBits) - 1));
  const std::int64_t row_id = code >> kSourceBits;
  const auto found = std::find_if(prepared_.begin(), prepared_.end(),
                                  [source](const auto& p) { return p->query.source == source; });
  // Ends here for a source whose module has no tables, and for low bits that name no source.
  if (found == prepared_.end()) return std::nullopt;
  Prepared& p = **found;
  p.row.bind(1, row_id);
  // A row without a time is no entry in read_entries(), so it is no hit here either. The statement
  // is reset on this path too, as SQLite refuses new bindings on one that is still on a row.
  if (!p.row.step() || p.row.is_null(1)) {
    p.row.reset();
    return std::nullopt;
  }
  // Needed for the call only: the link is not looked at, so an id given for a linked post still
  // loads.
  std::optional<std::int64_t> linked;
  bool gone = false;
  const ModuleEntry entry = entry_of(source, p.row, owner_, linked, gone);
  p.row.reset();
  SearchHit hit;
  hit.id = id;
  hit.time = from_micros(entry.time);
  hit.post_time = hit.time;
  hit.time_text = format_datetime(hit.time);
  hit.author_uin = entry.author_uin;
  hit.author_name = entry.author_name;
  hit.text = entry.text;
  hit.comment = entry.comment;
  hit.kind = entry.kind;
  hit.gone = gone;
  hit.source = std::string(source_key(source));
  hit.source_title = std::string(source_title(source));
  if (p.pictures) {
    p.pictures->bind(1, row_id);
    while (p.pictures->step()) {
      // Tested before the address is added, so it holds for the first picture alone. If that one
      // has no file, first_picture_file stays unset even when a later picture has one. The two
      // lists below grow together, so the same index means the same picture.
      if (hit.pictures.empty()) hit.first_picture_file = p.pictures->optional_text(1);
      hit.pictures.push_back(p.pictures->text(0));
      hit.picture_files.push_back(p.pictures->optional_text(1));
    }
    p.pictures->reset();
  }
  return hit;
}

bool has_entries(sql::Db& db) {
  // One row from one source settles the answer, so LIMIT 1 spares reading the rest.
  for (const SourceQuery& query : queries(db)) {
    sql::Statement any(db, query.sql + " LIMIT 1");
    if (any.step()) return true;
  }
  return false;
}

}  // namespace tessaly::module_search
