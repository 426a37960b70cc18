// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/posts_rows.hpp"

#include <algorithm>
#include <climits>
#include <exception>

#include "store/archive_error.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Turns the posts read from an archive into rows that are ready to draw. read_post_rows opens the
// archive and hands each post to post_row, which converts its texts, time and pictures and goes
// down through comment_row to the comments and their replies. The helpers share no state, only the
// account directory passed down for finding saved pictures. Exceptions are caught in
// read_post_rows alone and come back as text.
QStringList picture_sources(const std::vector<ArchivedPicture>& pictures,
                            const std::filesystem::path& account_dir) {
  QStringList sources;
  for (const ArchivedPicture& picture : pictures) {
    const QString source = picture.local_file.empty()
                               ? QString()
                               : saved_picture_source(account_dir, picture.local_file, picture.url);
    // A source that is not a file: URL is replaced by an empty string, not left out, so entry i
    // still belongs to pictures[i].
    sources << (source.startsWith(QStringLiteral("file:")) ? source : QString());
  }
  return sources;
}

ThreadEntry entry_of(const std::string& name, const std::string& uin, const std::optional<long long>& time,
                     const std::string& content) {
  return {qs(name.empty() ? uin : name), thread_time(time), qs(content)};
}

CommentRow comment_row(const ArchivedComment& comment, const std::filesystem::path& account_dir) {
  CommentRow row;
  row.entry = entry_of(comment.name, comment.uin, comment.time, comment.content);
  row.pictures = picture_sources(comment.pictures, account_dir);
  for (const ArchivedReply& reply : comment.replies)
    row.replies.push_back(entry_of(reply.name, reply.uin, reply.time, reply.content));
  return row;
}

}  // namespace

PostRow post_row(const ArchivedPost& post, const std::filesystem::path& account_dir) {
  PostRow row;
  row.time = thread_time(post.time);
  row.content = qs(post.content);
  row.is_private = post.is_private;
  row.gone = post.gone;
  row.whole = post.whole;
  // One filled field is enough, so a forward of which only the uin is left still counts, with the
  // uin as its author.
  row.is_forward = !post.forward_name.empty() || !post.forward_uin.empty() || !post.forward_content.empty();
  row.forward_author = qs(post.forward_name.empty() ? post.forward_uin : post.forward_name);
  row.forward_text = qs(post.forward_content);
  row.pictures = picture_sources(post.pictures, account_dir);
  // Clamped before the cast to int: -1 becomes 0 and 3000000000 becomes INT_MAX.
  row.comment_count = static_cast<int>(std::clamp<long long>(post.comment_count, 0, INT_MAX));
  for (const ArchivedComment& comment : post.comments)
    row.comments.push_back(comment_row(comment, account_dir));
  return row;
}

PostRows read_post_rows(const std::filesystem::path& archive_file) {
  PostRows out;
  try {
    Archive archive(archive_file, ArchiveAccess::read);
    const std::vector<ArchivedPost> posts = archived_posts(archive);
    out.rows.reserve(posts.size());
    for (const ArchivedPost& post : posts) out.rows.push_back(post_row(post, archive_file.parent_path()));
  } catch (const std::exception& e) {  // ArchiveError above all
    // A failure part way leaves rows already pushed; they are dropped so that an error comes
    // without half a list.
    out.rows.clear();
    out.error = QString::fromUtf8(e.what());
  }
  return out;
}

}  // namespace tessaly
