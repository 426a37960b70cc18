// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the 日志 view shows, read from the account's archive off the GUI
// thread: every blog, newest first, with its comments, its body as stored
// and the pictures of it that are saved under blogs/<id>/.
#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessaly {

struct BlogCommentCard {
  QString who;
  QString time;
  QString text;  // safe text as stored
};

struct BlogCard {
  QString title;
  QString time;  // "2024-05-01 12:30"; "" when unknown
  QString year;  // "2024 年"; "时间未知"
  QString category;
  long long comment_count = 0;
  bool body_read = false;
  std::string html;  // the body as sent: only shown through window_blog_html
  std::map<std::string, std::filesystem::path> pictures;  // address -> file on disk
  std::vector<BlogCommentCard> comments;
};

// Reads the blogs of the archive in `archive_file` (none when the blogs
// module has not run on it). Throws ArchiveError when it cannot be read.
std::vector<BlogCard> read_blog_cards(const std::filesystem::path& archive_file);

}  // namespace tessaly
