// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/blog_export.hpp"

#include <nlohmann/json.hpp>

#include "core/datetime.hpp"
#include "export/atomic_file.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {

namespace {

// Turns the blogs into an indented JSON array, in the order given, and hands the whole text to
// write_file_atomically; time_json formats the times of both blogs and comments, with null where
// there is none.
nlohmann::json time_json(const std::optional<long long>& time) {
  return time ? nlohmann::json(format_datetime_seconds(local_from_unix(*time))) : nlohmann::json();
}

}  // namespace

void write_blogs_json(const std::vector<blog_state::Blog>& blogs, const std::filesystem::path& file) {
  nlohmann::json list = nlohmann::json::array();
  for (const blog_state::Blog& b : blogs) {
    nlohmann::json comments = nlohmann::json::array();
    for (const BlogComment& c : b.comments)
      comments.push_back(
          {{"uin", c.uin}, {"nickname", c.nickname}, {"time", time_json(c.time)}, {"content", c.text}});
    // "content" is derived from the same b.html that "markup" keeps unchanged, and an empty file
    // name becomes null.
    list.push_back({{"id", b.summary.id},
                    {"title", b.summary.title},
                    {"time", time_json(b.summary.time)},
                    {"category", b.summary.category},
                    {"content", markup_text(b.html)},
                    {"markup", b.html},
                    {"file", b.file.empty() ? nlohmann::json() : nlohmann::json(b.file)},
                    {"comments", comments}});
  }
  // Invalid UTF-8 is replaced rather than making dump throw.
  write_file_atomically(file, list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tessaly
