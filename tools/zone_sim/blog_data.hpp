// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's blogs: the list get_abs serves (newest first), each
// blog's page (blog_output_data, refused with 403 without a Referer from the
// space), its comments, and its pictures at /blogpic/<blog>/<n>.png. A test
// keeps the shared script and changes it between runs under its lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::sim {

struct SimBlogComment {
  std::string uin;
  std::string nick;
  std::string content;
  long long time = 0;
};

struct SimBlog {
  std::string id;
  std::string title;
  long long pubtime = 0;
  std::string category;
  // The body; "{pictures}" stands for this simulator's origin.
  std::string html;
  std::vector<SimBlogComment> comments;
};

struct BlogScript {
  mutable std::mutex mutex;
  // Everything below is guarded by `mutex`.
  std::vector<SimBlog> blogs;  // newest first
  // After this many blog pages served, every request gets -10000.
  std::optional<std::size_t> throttle_after_pages;
  // After this many blog pages served, every request gets -3000 (the login
  // has expired).
  std::optional<std::size_t> expire_after_pages;
  std::size_t list_requests = 0;
  std::size_t page_requests = 0;
  std::size_t comment_requests = 0;
  std::size_t refused = 0;  // pages asked for without the space's Referer
};

// `count` blogs, newest first, a day apart from `newest_time`: each with
// `pictures` pictures of this simulator, a comment on every second one, and
// hostile markup (script, event attributes, javascript: and data: links,
// remote styles and frames, a picture on a closed loopback port) in every
// fourth.
std::vector<SimBlog> generated_blogs(std::size_t count, long long newest_time, std::size_t pictures = 2,
                                     long long first_id = 1);

}  // namespace tessaly::sim
