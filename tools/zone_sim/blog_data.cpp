// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/blog_data.hpp"

namespace tessaly::sim {

namespace {

// Generates blogs whose fields follow from their running number, newest first. Every fourth one
// gets this hostile markup at the end of its body, with scripts, event handlers and outside
// addresses. It ends in unclosed tags, so it has to come last, or they would enclose what follows.
const char* kHostileBody =
    "<script>fetch('http://evil.example/x')</script>"
    "<p onclick=\"alert(1)\" style=\"background:url(http://evil.example/bg.png)\">危险段落</p>"
    "<a href=\"javascript:alert(2)\">脚本链接</a><a href=\"data:text/html,<b>x</b>\">数据链接</a>"
    "<iframe src=\"http://evil.example/frame\"></iframe><img src=\"http://127.0.0.1:9/track.gif\" "
    "onerror=alert(3)>"
    "<style>@font-face{src:url(http://evil.example/f.woff)}</style><link rel=stylesheet "
    "href=http://evil.example/s.css>"
    "<div><b>未闭合的标签<i>继续";

// The text {pictures} stays in the addresses as a placeholder, to be replaced before a browser can
// load them.
std::string body_of(std::size_t i, std::size_t pictures, const std::string& id) {
  std::string html =
      "<p>第 " + std::to_string(i) + " 篇日志的正文。</p><p style=\"color:#333\">第二段<br>换行</p>";
  for (std::size_t n = 0; n < pictures; ++n)
    html += "<img src=\"{pictures}/blogpic/" + id + "/" + std::to_string(n) + ".png\" alt=\"图" +
            std::to_string(n) + "\">";
  if (i % 4 == 0) html += kHostileBody;
  return html;
}

}  // namespace

std::vector<SimBlog> generated_blogs(std::size_t count, long long newest_time, std::size_t pictures,
                                     long long first_id) {
  std::vector<SimBlog> blogs;
  blogs.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Counts down while n goes up: count 3 with first_id 1 gives 3, 2, 1 and the ids 1003, 1002,
    // 1001. A further batch with first_id 4 continues without repeating an id.
    const std::size_t i = static_cast<std::size_t>(first_id) + count - 1 - n;
    SimBlog blog;
    blog.id = std::to_string(1000 + i);
    blog.title = i % 4 == 0 ? "危险/标题:<第" + std::to_string(i) + "篇>?" : "日志 " + std::to_string(i);
    blog.pubtime = newest_time - static_cast<long long>(n) * 86400;
    blog.category = i % 2 ? "个人日记" : "随笔";
    blog.html = body_of(i, pictures, blog.id);
    // Even numbers get one comment, ten minutes after publication.
    if (i % 2 == 0) blog.comments.push_back({"20001", "小林", "写得真好[em]e100[/em]", blog.pubtime + 600});
    blogs.push_back(std::move(blog));
  }
  return blogs;
}

}  // namespace tessaly::sim
