// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/site_data.hpp"

#include <algorithm>
#include <system_error>

#include "export/export_detail.hpp"

namespace tessaly::site_detail {

namespace {

// Builds the scripts that carry the archive to the page: chunks of items and the manifest that
// describes them. newest_first makes a list of pointers, and both chunk_text and manifest_text
// rely on its order, so the caller's items must stay in place until both are done. Text from the
// archive goes through append_js_string, whose output is valid in JSON and in a script alike; this
// table marks the bytes it must escape. Local files are named only after usable_local_path has
// accepted them.
constexpr export_detail::ByteSet kJsEscape = export_detail::make_byte_set(
    [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&'; });

void append_hex_escape(std::string& out, unsigned code) {
  static const char* hex = "0123456789abcdef";
  const char esc[] = {
      '\\', 'u', hex[(code >> 12) & 15], hex[(code >> 8) & 15], hex[(code >> 4) & 15], hex[code & 15]};
  out.append(esc, sizeof esc);
}

// U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in older script engines.
bool is_line_separator(std::string_view text, std::size_t at) {
  // The length test comes first, so a sequence cut off at the end of the text is not read past its
  // end.
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
         static_cast<unsigned char>(text[at + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
          static_cast<unsigned char>(text[at + 2]) == 0xA9);
}

// A list of what is allowed: without backslash, colon, space or percent sign, a path means the
// same on every platform and in an address.
bool is_plain_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/';
}

bool is_plain_relative_path(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  if (!std::all_of(path.begin(), path.end(), is_plain_path_byte)) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    // At the last part find returns npos, which min turns into the size. For "pictures/a.jpg" the
    // parts end at 8 and 14, then start = 15 ends the loop. "a//b" fails on its empty part and
    // "a/../b" on "..".
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Keeps a missing text (null) apart from one that is present but empty ("").
void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_js_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

std::string minutes_text(const DateTime& t) {
  std::string text;
  append_datetime(text, t, false);
  // Cuts off the seconds. month_key relies on this layout too, taking the first 7 characters.
  return text.substr(0, 16);  // "YYYY-MM-DD HH:MM"
}

// The JSON sits inside a single-quoted script string, so it is escaped a second time: the script
// engine removes one layer and JSON.parse the other. A JSON \n is written as \\n. `json` must hold
// no raw line break, which would end the literal; append_js_string sees to that for the texts.
std::string json_parse_script(std::string_view call, const std::string& json) {
  std::string out = "TESSALY.";
  out.reserve(json.size() + json.size() / 8 + 32);
  out += call;
  out += "(JSON.parse('";
  for (const char c : json) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "'));\n";
  return out;
}

void append_js_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copies the longest stretch that needs no escape in one go. 0xE2 also stops it, since it may
    // begin a line separator.
    const std::size_t run = i;
    while (i < text.size() && !kJsEscape[static_cast<unsigned char>(text[i])] &&
           static_cast<unsigned char>(text[i]) != 0xE2)
      ++i;
    out.append(text.substr(run, i - run));
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xE2) {
      if (is_line_separator(text, i)) {
        append_hex_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
        i += 3;
      } else {
        // Another character that begins with 0xE2, such as a curly quote: its first byte is copied
        // here, and the rest follow as an ordinary run.
        out += text[i++];
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += text[i++];
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else {
      // Takes the remaining control bytes and < > &. With < escaped, no text can form a closing
      // script tag.
      append_hex_escape(out, c);
      ++i;
    }
  }
  out += '"';
}

// Returns `relative` unchanged or empty text, which means that there is nothing to show. The
// spelling is checked before the disk, so a path leading out of the account directory is not
// looked up. The error_code overload makes a failed lookup count as missing instead of throwing.
std::string usable_local_path(const std::filesystem::path& account_dir, const std::string& relative) {
  if (!is_plain_relative_path(relative)) return {};
  std::error_code error;
  if (!std::filesystem::is_regular_file(account_dir / std::filesystem::path(relative), error)) return {};
  return relative;
}

namespace {

// The time the archive shows for an item: the service's exact time where it
// gave one, else the time read from the page.
std::optional<DateTime> shown_time(const FeedItem& item) {
  if (item.abstime) return local_from_unix(*item.abstime);
  return item.message ? item.message->time : std::nullopt;
}

}  // namespace

std::vector<const ArchivedItem*> newest_first(const std::vector<ArchivedItem>& items) {
  std::vector<const ArchivedItem*> ordered;
  ordered.reserve(items.size());
  for (const ArchivedItem& a : items) ordered.push_back(&a);
  std::stable_sort(ordered.begin(), ordered.end(), [](const ArchivedItem* x, const ArchivedItem* y) {
    const auto tx = shown_time(x->item);
    const auto ty = shown_time(y->item);
    // Dated items come before undated ones. Two undated items, or two with equal times, compare as
    // equivalent, and the stable sort leaves them in their given order.
    if (tx && ty) return *tx > *ty;
    return tx.has_value() && !ty.has_value();
  });
  return ordered;
}

// "2024-03-05 10:20" gives "2024-03"; an undated item gives empty text, which forms a group of its
// own.
std::string month_key(const ArchivedItem& item) {
  const auto time = shown_time(item.item);
  if (!time) return {};
  return minutes_text(*time).substr(0, 7);
}

LocalPictures::LocalPictures(const std::filesystem::path& account_dir,
                             const std::unordered_map<std::string, std::string>& saved) {
  // Checks the disk once per saved picture, so that path_of is a mere lookup. A file that appears
  // or vanishes later is not noticed.
  for (const auto& [address, relative] : saved) {
    std::string usable = usable_local_path(account_dir, relative);
    if (!usable.empty()) usable_.emplace(address, std::move(usable));
  }
}

const std::string& LocalPictures::path_of(const std::string& address) const {
  const auto it = usable_.find(address);
  return it == usable_.end() ? export_detail::empty_text() : it->second;
}

// Writes one item as an array of ten values without names, so their order is the format: a change
// here needs the same change in the page's script.
void append_item(std::string& out, const ArchivedItem& archived, const LocalPictures& pictures) {
  const FeedItem& item = archived.item;
  static const Message no_message;
  const Message& m = item.message ? *item.message : no_message;
  out += '[';
  const auto time = shown_time(item);
  append_js_string(out, time ? minutes_text(*time) : std::string());
  out += ',';
  append_js_string(out, item.time_text);
  out += ',';
  append_js_string(out, export_detail::author_name(m));
  out += ',';
  append_js_string(out, export_detail::author_uin(m));
  out += ',';
  append_js_string(out, m.type.value_or(""));
  out += ',';
  append_js_string(out, item.text.empty() ? export_detail::content_of(m) : item.text);
  out += ",[";
  std::vector<std::string> addresses = item.pictures;
  // The picture address in the message is used only when the item has no list of its own.
  if (addresses.empty() && m.images && !m.images->empty()) addresses.push_back(*m.images);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) out += ',';
    // A picture without a usable copy becomes empty text rather than being dropped, so the array
    // is as long as the list of addresses and no address reaches the file.
    append_js_string(out, pictures.path_of(addresses[i]));
  }
  out += "],";
  append_text_or_null(out, export_detail::has_comment(m) ? m.comment->content : std::nullopt);
  out += ',';
  std::string comment_time = item.comment_time_text;
  if (comment_time.empty() && m.comment && m.comment->time) comment_time = minutes_text(*m.comment->time);
  append_js_string(out, comment_time);
  out += archived.gone_since ? ",1]" : ",0]";
}

std::string chunk_text(const std::vector<const ArchivedItem*>& items, std::size_t first, std::size_t count,
                       int chunk_number, const LocalPictures& pictures) {
  std::string json = "{\"number\":" + std::to_string(chunk_number) + ",\"items\":[";
  // The second test lets the last chunk be short: with 5300 items, first = 5200 and count = 5000
  // give the 100 items from 5200 to 5299.
  for (std::size_t i = first; i < first + count && i < items.size(); ++i) {
    if (i > first) json += ',';
    append_item(json, *items[i], pictures);
  }
  json += "]}";
  return json_parse_script("chunk", json);
}

namespace {

// Counts runs of equal months, so `ordered` must come from newest_first; in another order a month
// could appear several times. Items of 2024-03, 2024-03 and 2024-02 give
// ["2024-03",2],["2024-02",1].
void append_months(std::string& out, const std::vector<const ArchivedItem*>& ordered) {
  out += "\"months\":[";
  std::string current;
  std::size_t count = 0;
  bool first = true;
  auto flush = [&] {
    if (count == 0) return;
    if (!first) out += ',';
    first = false;
    out += '[';
    append_js_string(out, current);
    out += ',' + std::to_string(count) + ']';
  };
  for (const ArchivedItem* a : ordered) {
    std::string key = month_key(*a);
    if (key != current || count == 0) {
      flush();
      current = std::move(key);
      count = 0;
    }
    ++count;
  }
  // The loop writes a month only when the next one begins, so the last is still pending here. With
  // no items this writes nothing.
  flush();
  out += "]";
}

void append_people(std::string& out, const ManifestInput& input) {
  std::unordered_map<std::string, std::size_t> posts;
  for (const ArchivedItem* a : input.ordered) {
    // Counts archived items per author; items without a message or user are passed over, and a
    // person with none gets 0 below.
    if (a->item.message && a->item.message->user) ++posts[a->item.message->user->uin];
  }
  out += "\"people\":[";
  bool first = true;
  for (const PersonMet& p : input.content.people) {
    if (!first) out += ",\n";
    first = false;
    out += '[';
    append_js_string(out, p.uin);
    out += ',';
    append_js_string(out, p.name);
    out += ',';
    append_js_string(out,
                     p.avatar_path ? usable_local_path(input.account_dir, *p.avatar_path) : std::string());
    const auto it = posts.find(p.uin);
    out += ',' + std::to_string(it == posts.end() ? 0 : it->second) + ']';
  }
  out += "]";
}

}  // namespace

std::string manifest_text(const ManifestInput& input) {
  // The manifest is an object literal in the script itself, not a text for JSON.parse as in
  // chunk_text, so its strings are escaped only once.
  std::string out = "TESSALY.manifest({\"owner\":";
  append_js_string(out, input.content.owner_name);
  out += ",\"uin\":";
  append_js_string(out, input.content.owner_uin);
  out += ",\"written\":";
  append_js_string(out, minutes_text(input.content.written_at));
  out += ",\"total\":" + std::to_string(input.ordered.size()) + ",\n\"chunks\":[";
  for (std::size_t i = 0; i < input.chunk_files.size(); ++i) {
    if (i > 0) out += ',';
    append_js_string(out, input.chunk_files[i]);
  }
  out += "],\n";
  append_months(out, input.ordered);
  out += ",\n";
  append_people(out, input);
  // The key is left out altogether when there are no sections, so the page must cope without it.
  // Each entry is key, file and count, in that order.
  if (input.sections && !input.sections->empty()) {
    out += ",\n\"sections\":[";
    for (std::size_t i = 0; i < input.sections->size(); ++i) {
      const SectionFile& s = (*input.sections)[i];
      if (i > 0) out += ',';
      out += '[';
      append_js_string(out, s.key);
      out += ',';
      append_js_string(out, s.file);
      out += ',' + std::to_string(s.count) + ']';
    }
    out += "]";
  }
  out += "});\n";
  return out;
}

}  // namespace tessaly::site_detail
