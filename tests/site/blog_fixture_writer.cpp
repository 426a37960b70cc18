// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a blog page with a hostile body and one local picture into the
// directory given, for blog_check.py; prints the page's path relative to it.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "export/blog_file.hpp"

// Puts one blog together in memory, saves its picture, renders the page with a map from the
// picture's remote address to its local file, and writes the result. Standard output carries
// nothing but the page's path, so the caller can read it directly; the usage message goes to
// standard error with exit code 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: blog_fixture_writer DIR\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = argv[1];
  // Needed first, because opening an output file does not create its directories.
  fs::create_directories(dir / "blogs" / "1001");
  // A 1 x 1 GIF.
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  // The temporary stream closes at the end of the statement, so the picture is complete before the
  // page is written.
  std::ofstream(dir / "blogs" / "1001" / "pic.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(gif), sizeof gif);
  tessaly::blog_state::Blog blog;
  blog.summary = {"1001", "危险<b>标题</b>", 1709251200, "随笔", 1};
  blog.body_read = true;
  // Only the photo.example picture has an entry in the map passed below. The other addresses have
  // no local file, and the body ends inside open tags.
  blog.html =
      "<p>正文第一段</p><img src=\"http://photo.example/pic.gif\" alt=\"本地图\">"
      "<script>alert(1)</script><p onclick=\"alert(2)\" "
      "style=\"background:url(http://evil.example/b.png)\">段</p>"
      "<img src=\"http://evil.example/track.gif\" onerror=\"alert(3)\"><iframe "
      "src=\"http://evil.example/\"></iframe>"
      "<a href=\"javascript:alert(4)\">脚本</a><a href=\"data:text/html,x\">数据</a>"
      "<style>@font-face{font-family:x;src:url(http://evil.example/f.woff)}body{background:url(http://"
      "evil.example/"
      "c.png)}</style><link rel=stylesheet href=\"http://evil.example/s.css\"><svg><image "
      "href=\"http://evil.example/i.png\"/></svg><object data=\"http://evil.example/o\"></object>"
      "<video src=\"http://evil.example/v.mp4\" autoplay></video><div><b>未闭合<i>标签";
  blog.comments.push_back(
      {"20001", "小林<script>", "<img src=x onerror=alert(5)>", "<img src=x onerror=alert(5)>", 1709254800});
  const std::string name = tessaly::blog_file_name(blog);
  // The page lies in blogs/, so the picture's path in the map is relative to that directory.
  std::ofstream(dir / "blogs" / name, std::ios::binary)
      << tessaly::blog_page_html(blog, {{"http://photo.example/pic.gif", "1001/pic.gif"}});
  std::cout << "blogs/" << name << "\n";
  return 0;
}
