// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/blog_cards.hpp"

#include "core/datetime.hpp"
#include "export/atomic_file.hpp"
#include "store/archive.hpp"
#include "store/blog_state.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Turns the archive's blogs into cards of display text. read_blog_cards() makes a card per blog in
// the order blog_state::blogs() gives them, then goes through the picture records once and
// attaches each usable file to its blog's card. Nothing is caught here, so a failure to read the
// archive reaches the caller.
QString minute_of(const std::optional<long long>& seconds) {
  return seconds ? qs(format_datetime(local_from_unix(*seconds))).left(16) : QString();
}

// The saved file of a blog's picture, when it lies in blogs/<id>/ and is on disk.
std::filesystem::path picture_file(const std::filesystem::path& account_dir,
                                   const blog_state::Picture& picture) {
  if (picture.file.empty()) return {};
  const std::filesystem::path folder =
      (account_dir / "blogs" / path_from_utf8(picture.blog_id)).lexically_normal();
  // Normalized before the folders are compared, so "blogs/7/../8/a.jpg" has the parent blogs/8 and
  // is turned away for blog 7.
  const std::filesystem::path file = (account_dir / path_from_utf8(picture.file)).lexically_normal();
  if (file.parent_path() != folder) return {};
  // With an error code, a file that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

BlogCard blog_card(const blog_state::Blog& blog) {
  BlogCard card;
  card.title = qs(blog.summary.title).trimmed();
  if (card.title.isEmpty()) card.title = QStringLiteral("无标题");
  card.time = minute_of(blog.summary.time);
  card.year = card.time.isEmpty() ? QStringLiteral("时间未知") : card.time.left(4) + QStringLiteral(" 年");
  card.category = qs(blog.summary.category).trimmed();
  // The larger of the stated and the stored number: 5 stated with 3 stored gives 5, 0 stated with
  // 3 stored gives 3.
  card.comment_count =
      std::max<long long>(blog.summary.comment_count, static_cast<long long>(blog.comments.size()));
  card.body_read = blog.body_read;
  card.html = blog.html;
  for (const BlogComment& comment : blog.comments)
    card.comments.push_back({qs(comment.nickname.empty() ? comment.uin : comment.nickname).trimmed(),
                             minute_of(comment.time), qs(comment.text).trimmed()});
  return card;
}

}  // namespace

std::vector<BlogCard> read_blog_cards(const std::filesystem::path& archive_file) {
  Archive archive(archive_file, ArchiveAccess::read);
  sql::Db& db = archive.database();
  std::vector<BlogCard> cards;
  // Blog id to position in `cards`; positions stay valid while the vector grows, where pointers
  // would not.
  std::map<std::string, std::size_t> at;
  for (const blog_state::Blog& blog : blog_state::blogs(db)) {
    at[blog.summary.id] = cards.size();
    cards.push_back(blog_card(blog));
  }
  const std::filesystem::path account_dir = archive_file.parent_path();
  for (const blog_state::Picture& picture : blog_state::pictures(db, false)) {
    const auto found = at.find(picture.blog_id);
    if (found == at.end()) continue;
    // emplace() keeps the first file when an address occurs twice for the same blog.
    if (std::filesystem::path file = picture_file(account_dir, picture); !file.empty())
      cards[found->second].pictures.emplace(picture.url, std::move(file));
  }
  return cards;
}

}  // namespace tessaly
