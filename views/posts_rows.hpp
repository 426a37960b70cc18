// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 as the window's 说说全文 view draws them, prepared on a worker
// from what the archive keeps (store/posts_reads.hpp): the times as text,
// each picture as the file: URL of its saved copy (or empty where it is not
// saved: the view draws a grey placeholder and never loads the address),
// the comments with their pictures and replies.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

#include "store/posts_reads.hpp"
#include "views/thread_models.hpp"

namespace tessaly {

struct PostRow {
  QString time;
  QString content;
  bool is_private = false;
  bool gone = false;
  bool whole = true;
  QString forward_author;  // empty unless a forward
  QString forward_text;
  bool is_forward = false;
  QStringList pictures;
  int comment_count = 0;  // as the service counted them
  std::vector<CommentRow> comments;
};

// One post as a row. Looks at the disk for the saved pictures: call it off
// the GUI thread.
PostRow post_row(const ArchivedPost& post, const std::filesystem::path& account_dir);

struct PostRows {
  std::vector<PostRow> rows;
  QString error;  // empty when the archive could be read
};

// Every post the archive at `archive_file` keeps, newest first. Runs on a worker.
PostRows read_post_rows(const std::filesystem::path& archive_file);

}  // namespace tessaly
