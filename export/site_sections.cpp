// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/site_sections.hpp"

#include <algorithm>
#include <system_error>

#include "export/atomic_file.hpp"
#include "export/site_data.hpp"
#include "parsing/blog_html.hpp"

namespace tessaly {

// Gathers what the archive holds beyond the feed and turns it into one script text per section.
// The database is read first into a SiteSections; section_files then walks that copy and needs
// only the account directory to check files on disk. Each record becomes a positional JSON array
// built through one Json writer, so the order of the calls in a record function is the format the
// page reads. Local paths go through usable_file, which gives "" for a file that cannot be used,
// keeping the array positions fixed.
SiteSections read_site_sections(Archive& archive) {
  SiteSections s;
  sql::Db& db = archive.database();
  s.posts = archived_posts(archive);
  if (has_album_tables(db)) s.albums = album_contents(db);
  s.board = board_state::messages(db);
  s.blogs = blog_state::blogs(db);
  // Pictures without a saved file get no entry. When a blog has the same address twice, emplace
  // keeps the first file.
  for (const blog_state::Picture& p : blog_state::pictures(db, false))
    if (!p.file.empty()) s.blog_pictures[p.blog_id].emplace(p.url, p.file);
  return s;
}

namespace site_detail {

namespace {

namespace fs = std::filesystem;

// Any letters, but no part that leaves the directory or names a drive, a
// device stream or a control character.
bool is_safe_relative_path(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and fall
  // below 0x20.
  const bool bad_byte = std::any_of(path.begin(), path.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f || c == '\\' || c == ':';
  });
  if (bad_byte) return false;
  std::size_t start = 0;
  // Checks the part between each pair of slashes. For "blogs/a.html" the parts are "blogs" and
  // "a.html"; then start is 13, past the size of 12, and the loop ends. A double slash gives an
  // empty part and is refused.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// `relative` when it is a safe path under `prefix` naming an existing file.
std::string usable_file(const fs::path& account_dir, const std::string& relative, std::string_view prefix) {
  // rfind from position 0 tests only the start of the text, so an empty prefix accepts every path.
  if (relative.rfind(prefix, 0) != 0 || !is_safe_relative_path(relative)) return {};
  // With an error code the check does not throw; a missing or unreadable file simply counts as not
  // usable.
  std::error_code error;
  if (!fs::is_regular_file(account_dir / path_from_utf8(relative), error)) return {};
  return relative;
}

// Appends JSON values one after another, placing the commas itself. Callers must pair open() with
// close(); nothing checks it.
class Json {
 public:
  void text(std::string_view value) {
    comma();
    append_js_string(out_, value);
  }
  void number(long long value) {
    comma();
    out_ += std::to_string(value);
  }
  // An absent time is written as "", so the fields after it keep their positions.
  void time(const std::optional<DateTime>& t) { text(t ? minutes_text(*t) : std::string()); }
  void unix_time(const std::optional<long long>& seconds) {
    time(seconds ? std::optional<DateTime>(local_from_unix(*seconds)) : std::nullopt);
  }
  void null() {
    comma();
    out_ += "null";
  }
  void open() {
    comma();
    out_ += '[';
    first_ = true;
  }
  // One flag serves every depth: after a close, the enclosing array has at least one element.
  // Opening, writing 1, opening and closing an inner array, then writing 2 and closing gives
  // [1,[],2].
  void close() {
    out_ += ']';
    first_ = false;
  }
  // Leaves the comma flag alone, so the first open() after a raw prefix writes no comma.
  void raw(std::string_view text) { out_ += text; }
  std::string take() { return std::move(out_); }

 private:
  void comma() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string out_;
  bool first_ = true;
};

struct Context {
  const fs::path& account_dir;
};

void picture_list(Json& j, const Context& c, const std::vector<ArchivedPicture>& pictures) {
  j.open();
  for (const ArchivedPicture& p : pictures) j.text(usable_file(c.account_dir, p.local_file, ""));
  j.close();
}

// [name, uin, time, text]
void entry(Json& j, const std::string& name, const std::string& uin, const std::optional<long long>& time,
           const std::string& text) {
  j.open();
  j.text(name);
  j.text(uin);
  j.unix_time(time);
  j.text(text);
  j.close();
}

void post(Json& j, const Context& c, const ArchivedPost& p) {
  j.open();
  j.unix_time(p.time);
  j.text(p.content);
  picture_list(j, c, p.pictures);
  j.number(p.is_private ? 1 : 0);
  // A post that forwards nothing holds null here rather than an array of three empty texts.
  if (p.forward_name.empty() && p.forward_uin.empty() && p.forward_content.empty()) {
    j.null();
  } else {
    j.open();
    j.text(p.forward_name);
    j.text(p.forward_uin);
    j.text(p.forward_content);
    j.close();
  }
  j.number(p.comment_count);
  j.open();
  for (const ArchivedComment& comment : p.comments) {
    j.open();
    j.text(comment.name);
    j.text(comment.uin);
    j.unix_time(comment.time);
    j.text(comment.content);
    picture_list(j, c, comment.pictures);
    j.open();
    for (const ArchivedReply& r : comment.replies) entry(j, r.name, r.uin, r.time, r.content);
    j.close();
    j.close();
  }
  j.close();
  j.number(p.whole ? 1 : 0);
  j.close();
}

bool shows_as_picture(const StoredPhoto& p) {
  return !p.photo.is_video;
}

// The picture whose address equals the album's cover address, else the first usable picture, else
// "". Videos and pictures without a usable file are passed over, even when their address matches.
std::string cover_of(const Context& c, const AlbumWithPhotos& a) {
  std::string fallback;
  for (const StoredPhoto& p : a.photos) {
    if (!shows_as_picture(p)) continue;
    std::string path = usable_file(c.account_dir, p.local_path, "");
    if (path.empty()) continue;
    const AlbumPhoto& photo = p.photo;
    const std::string& cover = a.album.album.cover_url;
    // Without the test for an empty cover address, a photo lacking origin_url or raw_url would
    // match an album that has no cover.
    if (!cover.empty() && (cover == photo.url || cover == photo.origin_url || cover == photo.raw_url))
      return path;
    if (fallback.empty()) fallback = path;
  }
  return fallback;
}

void album(Json& j, const Context& c, const AlbumWithPhotos& a) {
  const Album& info = a.album.album;
  j.open();
  j.text(info.name);
  j.text(info.description);
  j.time(info.created);
  j.time(info.last_upload);
  j.number(info.photo_count);
  // Written as 1 for every privacy code except 1, the public one; the default code 0 therefore
  // counts as not public.
  j.number(info.privacy != 1 ? 1 : 0);
  j.number(a.album.readable ? 1 : 0);
  j.text(cover_of(c, a));
  j.open();
  for (const StoredPhoto& p : a.photos) {
    j.open();
    j.time(photo_date(p.photo));
    j.text(p.photo.name);
    j.text(p.photo.description);
    j.text(usable_file(c.account_dir, p.local_path, ""));
    j.number(p.photo.is_video ? 1 : 0);
    // Only videos carry a remote address: their own video_url, else the best picture address. For
    // a picture the field stays "".
    j.text(p.photo.is_video ? (p.photo.video_url.empty() ? best_address(p.photo) : p.photo.video_url) : "");
    j.close();
  }
  j.close();
  j.close();
}

void board_message(Json& j, const BoardMessage& m) {
  j.open();
  j.text(m.nickname);
  j.text(m.uin);
  j.unix_time(m.time);
  j.text(m.text);
  j.number(m.secret ? 1 : 0);
  j.open();
  for (const BoardEntry& r : m.replies) entry(j, r.nickname, r.uin, r.time, r.text);
  j.close();
  j.close();
}

// The page parses the body into an inert document, which its own policy
// checks too: a style attribute there would be reported as refused. The
// allow-list's output quotes every attribute value and escapes every quote
// in text, so ` style="` starts an attribute wherever it appears.
std::string without_style_attributes(const std::string& html) {
  static constexpr std::string_view kStyle = " style=\"";
  std::string out;
  out.reserve(html.size());
  std::size_t at = 0;
  for (std::size_t found; (found = html.find(kStyle, at)) != std::string::npos;) {
    // The search starts behind the opening quote, so it finds the closing one. `<p
    // style="a:b">x</p>` becomes `<p>x</p>`.
    const std::size_t end = html.find('"', found + kStyle.size());
    if (end == std::string::npos) break;
    out.append(html, at, found - at);
    at = end + 1;
  }
  out.append(html, at);
  return out;
}

// The body inline only when the blog's own page is not on disk.
std::string inline_body(const SiteSections& s, const Context& c, const blog_state::Blog& blog) {
  if (!blog.body_read) return {};
  const auto found = s.blog_pictures.find(blog.summary.id);
  // The sanitizer asks this for each picture's saved copy. It answers "" for a picture not saved,
  // or whose file is gone or lies outside blogs/.
  const LocalPicture local = [&](const std::string& remote) -> std::string {
    if (found == s.blog_pictures.end()) return {};
    const auto file = found->second.find(remote);
    return file == found->second.end() ? std::string() : usable_file(c.account_dir, file->second, "blogs/");
  };
  return without_style_attributes(sanitize_blog_html(blog.html, local).html);
}

void blog(Json& j, const SiteSections& s, const Context& c, const blog_state::Blog& b) {
  j.open();
  j.unix_time(b.summary.time);
  j.text(b.summary.title);
  j.text(b.summary.category);
  // The page's path and the inline body exclude each other: the body is sanitized only when this
  // path is "".
  const std::string page = usable_blog_page(c.account_dir, b.file);
  j.text(page);
  j.text(page.empty() ? inline_body(s, c, b) : std::string());
  j.number(b.body_read ? 1 : 0);
  j.number(b.summary.comment_count);
  j.open();
  for (const BlogComment& comment : b.comments)
    entry(j, comment.nickname, comment.uin, comment.time, comment.text);
  j.close();
  j.close();
}

// The key is put between quotes unescaped, so it must be plain text such as the literals used
// below.
template <typename List, typename Write>
SectionData section(const char* key, const List& list, const Write& write) {
  Json j;
  j.raw(std::string("{\"key\":\"") + key + "\",\"entries\":");
  j.open();
  for (const auto& e : list) write(j, e);
  j.close();
  j.raw("}");
  return {key, list.size(), json_parse_script("section", j.take())};
}

}  // namespace

std::string usable_blog_page(const fs::path& account_dir, const std::string& relative) {
  const std::string prefix = "blogs/";
  // find returns npos when the start lies past the end, so short texts are harmless here; the
  // prefix itself is checked by usable_file.
  const bool one_level = relative.find('/', prefix.size()) == std::string::npos;
  // The length test comes first because size() - 5 would wrap around on a shorter text. It also
  // demands a name: "blogs/.html" has 11 characters and fails, "blogs/a.html" has 12 and passes.
  const bool html =
      relative.size() > prefix.size() + 5 && relative.compare(relative.size() - 5, 5, ".html") == 0;
  return one_level && html ? usable_file(account_dir, relative, prefix) : std::string();
}

// The order of these blocks is the order of the result and has to agree with kSectionKeys. An
// empty list adds no entry.
std::vector<SectionData> section_files(const SiteSections& s, const fs::path& account_dir) {
  const Context c{account_dir};
  std::vector<SectionData> files;
  if (!s.posts.empty())
    files.push_back(section("posts", s.posts, [&](Json& j, const ArchivedPost& p) { post(j, c, p); }));
  if (!s.albums.empty())
    files.push_back(section("albums", s.albums, [&](Json& j, const AlbumWithPhotos& a) { album(j, c, a); }));
  if (!s.board.empty()) files.push_back(section("board", s.board, board_message));
  if (!s.blogs.empty())
    files.push_back(section("blogs", s.blogs, [&](Json& j, const blog_state::Blog& b) { blog(j, s, c, b); }));
  return files;
}

}  // namespace site_detail
}  // namespace tessaly
