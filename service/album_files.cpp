// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/album_files.hpp"

#include <cstdio>

#include "core/utf8.hpp"
#include "service/picture_files.hpp"

namespace tessaly {

namespace {

// Builds folder and file names for saved albums from names, keys and first bytes. A folder name
// goes through replacement, cutting, trimming and a device-name check, in that order; a file name
// joins a time stamp and a short hash of the key, with the extension found separately from the
// content. A last check tells whether a relative path stays below its base.
bool is_refused_character(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    // Line and paragraph separators, the right-to-left override and the byte order mark are
    // invisible or change how a name is displayed.
    case 0x2028:
    case 0x2029:
    case 0x202E:
    case 0xFEFF:
      return true;
    default:
      return false;
  }
}

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, also before a dot or trailing spaces.
bool is_device_name(std::string_view name) {
  // Only the part before the first dot decides, in either letter case: "com1.txt" and "NUL .x"
  // match, "COM10" does not.
  std::string base = upper_ascii(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

// Steps back from the limit to the start of the character lying across it. With three-byte
// characters and a limit of 200, byte 200 is inside the 67th, so 198 bytes remain.
std::string cut_at_character(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && utf8::is_continuation(static_cast<unsigned char>(text[end]))) --end;
  text.resize(end);
  return text;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string safe_folder_name(std::string_view album_name) {
  const std::string valid = utf8::decode_lossy(album_name);
  std::string name;
  char32_t cp = 0;
  for (std::size_t i = 0; i < valid.size();) {
    i += utf8::decode(valid, i, cp);
    if (is_refused_character(cp))
      name += '_';
    else
      utf8::append(name, cp);
  }
  // Cutting comes before trimming because the cut can leave a space or dot at the end.
  name = cut_at_character(std::move(name), kFolderNameLimit);
  const auto trim = [](char c) { return c == ' ' || c == '.'; };
  while (!name.empty() && trim(name.back())) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && trim(name[first])) ++first;
  name.erase(0, first);
  if (name.empty()) return "相册";
  // Checked after trimming, which can uncover such a name: " CON" becomes "CON", then "_CON".
  if (is_device_name(name)) name.insert(0, 1, '_');
  return name;
}

std::string numbered_folder_name(const std::string& folder, int n) {
  return folder + " (" + std::to_string(n) + ")";
}

std::string short_media_id(std::string_view key) {
  return content_hash(key).substr(0, 8);
}

std::string media_file_stem(const DateTime& date, std::string_view key) {
  using namespace std::chrono;
  const auto day = floor<days>(date);
  // Rounding down, not towards zero, keeps the time of day positive for dates before 1970.
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{floor<seconds>(date - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u_%02d%02d%02d_", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return stamp + short_media_id(key);
}

std::optional<std::string> media_extension(std::string_view head) {
  if (auto image = image_extension(head)) return image;
  // The length test must come first, since substr throws when its start lies past the end.
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") return head.substr(8, 2) == "qt" ? "mov" : "mp4";
  if (starts_with(head, "FLV\x01")) return "flv";
  return std::nullopt;
}

bool stays_inside(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos ||
      relative.find(':') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  // The <= lets a trailing slash yield one last empty part, so "a/" is refused just as "a//b" is.
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view part = relative.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace tessaly
