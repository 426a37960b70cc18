// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data files of the offline archive (not part of the public interface):
// the JSON blocks the page reads, and the checks on local picture paths.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/offline_site.hpp"

namespace tessaly::site_detail {

// A JSON string literal that is also safe inside any script: besides the
// quote, the backslash and control characters, < > & and the line and
// paragraph separators are written as \u escapes.
void append_js_string(std::string& out, std::string_view text);

// `relative` when it is a plain relative path inside the account directory
// ('/'-separated; letters, digits and . _ - only; no '..' part) naming an
// existing file under `account_dir`; "" otherwise.
std::string usable_local_path(const std::filesystem::path& account_dir, const std::string& relative);

// The items newest first: dated ones by post time (ties keep the archive's
// order), then the undated ones in the archive's order.
std::vector<const ArchivedItem*> newest_first(const std::vector<ArchivedItem>& items);

// "YYYY-MM-DD HH:MM".
std::string minutes_text(const DateTime& t);

// `TESSALY.<call>(JSON.parse('<json>'));` -- a script engine reads a JSON
// text far faster than the same data as a script literal. The JSON text
// (made with append_js_string) holds no line break, no quote of its own kind
// and no < > &, so escaping the backslash and the apostrophe makes it a
// string literal.
std::string json_parse_script(std::string_view call, const std::string& json);

// "2024-03" for a post in March 2024; "" without a post time.
std::string month_key(const ArchivedItem& item);

// Picture address -> usable local path, checked once per address.
class LocalPictures {
 public:
  LocalPictures(const std::filesystem::path& account_dir,
                const std::unordered_map<std::string, std::string>& saved);
  // "" when the picture is not kept on disk.
  const std::string& path_of(const std::string& address) const;

 private:
  std::unordered_map<std::string, std::string> usable_;
};

// One item as a JSON array (see the field list at the top of app.js).
void append_item(std::string& out, const ArchivedItem& item, const LocalPictures& pictures);

// The text of site/data-*.js for `count` items from `first`:
// TESSALY.chunk(JSON.parse('{...}')); (json_parse_script).
std::string chunk_text(const std::vector<const ArchivedItem*>& items, std::size_t first, std::size_t count,
                       int chunk_number, const LocalPictures& pictures);

// The text of site/manifest.js: the owner, the months with their counts,
// the chunk files in order and the people met; and, only when there are
// any, the sections beyond the feed as [key, file, count].
struct SectionFile {
  std::string key;
  std::string file;
  std::size_t count = 0;
};
struct ManifestInput {
  const OfflineSiteContent& content;
  const std::vector<const ArchivedItem*>& ordered;
  const std::vector<std::string>& chunk_files;
  const std::filesystem::path& account_dir;
  const std::vector<SectionFile>* sections = nullptr;
};
std::string manifest_text(const ManifestInput& input);

}  // namespace tessaly::site_detail
