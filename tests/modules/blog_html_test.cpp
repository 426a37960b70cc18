// SPDX-License-Identifier: GPL-3.0-or-later
// The blog body's allow-list: a table of hostile bodies, each of which must
// come out without anything that runs or loads, and bodies of any shape and
// size read without a crash.
#include <gtest/gtest.h>

#include "parsing/blog_html.hpp"

namespace tessaly {
namespace {

// Nothing in `html` may run or reach the network.
void expect_inert(const std::string& html, const std::string& label) {
  // A plain, case-sensitive search over the whole output, visible text included; test bodies must
  // therefore not use these words as text that should survive.
  for (const char* bad : {"<script", "<iframe", "<style", "<link", "<object", "<embed", "<svg", "<form",
                          "<meta", "<base", "javascript:", "data:", "onerror", "onclick", "onload", "url(",
                          "@import", "evil.example", "expression"})
    EXPECT_EQ(html.find(bad), std::string::npos) << label << ": " << bad << " in " << html;
}

// Each body is checked twice: nothing from the forbidden list may remain, and the harmless part
// must still be there, so returning nothing would fail too. Some rows hide the forbidden word:
// "&#x09;" is a tab inside "javascript", and "\72" is the CSS escape for "r" in "url".
TEST(BlogHtml, HostileBodiesComeOutInert) {
  struct Case {
    const char* name;
    const char* body;
    const char* kept;  // text that must survive
  };
  const Case cases[] = {
      {"script", "<p>前</p><script>fetch('http://evil.example')</script><p>后</p>", "<p>后</p>"},
      {"event", "<p onclick=\"alert(1)\" onmouseover=x>段落</p>", "<p>段落</p>"},
      {"javascript link", "<a href=\" jav&#x09;ascript:alert(1)\">链接</a>", "链接"},
      {"data link", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">数据</a>", "数据"},
      {"remote picture", "<img src=\"http://evil.example/t.gif\" onerror=\"alert(1)\">", "[图片]"},
      {"data picture", "<img src=\"data:image/png;base64,AAAA\">图后", "图后"},
      {"style url", "<p style=\"background:url(http://evil.example/b.png)\">背景</p>", "<p>背景</p>"},
      {"style escape", "<p style=\"background:u\\72l(http://evil.example/b.png)\">转义</p>", "<p>转义</p>"},
      {"style import", "<style>@import 'http://evil.example/s.css';</style>正文", "正文"},
      {"font face", "<style>@font-face{src:url(http://evil.example/f.woff)}</style>字体", "字体"},
      {"frame", "<iframe src=\"http://evil.example/\"></iframe><object data=x></object>框", "框"},
      {"svg", "<svg><image href=\"http://evil.example/i.png\"/><script>alert(1)</script></svg>图形", "图形"},
      {"form", "<form action=\"http://evil.example\"><input name=a><button>提交</button></form>表单", "表单"},
      {"meta refresh", "<meta http-equiv=refresh content=\"0;url=http://evil.example\">刷新", "刷新"},
      {"base", "<base href=\"http://evil.example/\">基础", "基础"},
      {"comment", "<!--[if IE]><script>alert(1)</script><![endif]-->注释", "注释"},
      {"unclosed", "<div><b>粗<i>斜<p>段", "段"},
      {"safe style", "<span style=\"color:red;font-size:14px\">红</span>",
       "<span style=\"color:red;font-size:14px\">红</span>"},
      {"web link", "<a href=\"https://example.org/a?b=1&c=2\" target=_blank>外链</a>",
       "<a href=\"https://example.org/a?b=1&amp;c=2\" rel=\"noopener noreferrer\">外链</a>"},
      {"text escaped", "1 &lt; 2 &amp;&amp; \"引号\"", "1 &lt; 2 &amp;&amp; &quot;引号&quot;"},
  };
  for (const Case& c : cases) {
    // No picture lookup is passed, so the remote picture row comes out as the "[图片]" placeholder.
    const std::string html = sanitize_blog_html(c.body).html;
    expect_inert(html, c.name);
    EXPECT_NE(html.find(c.kept), std::string::npos) << c.name << ": " << html;
  }
}

TEST(BlogHtml, PicturesAreListedAndOnlyLocalOnesShown) {
  const std::string body =
      "<img src=\"http://a.example/1.jpg\" alt=\"一\" width=\"300\" onload=x><img "
      "src=\"https://a.example/2.png\">"
      "<img src=\"http://a.example/1.jpg\"><img src=\"/relative.png\"><img src=\"file:///etc/passwd\">";
  // The lookup maps a remote address to a local path; an empty answer means there is no local
  // copy. Here only addresses ending in "1.jpg" have one.
  const SafeBlogHtml safe = sanitize_blog_html(
      body, [](const std::string& remote) { return remote.ends_with("1.jpg") ? "1001/abc.jpg" : ""; });
  // Five img tags give two entries: the repeated address is listed once, and the relative and
  // file: addresses are left out.
  EXPECT_EQ(safe.pictures, (std::vector<std::string>{"http://a.example/1.jpg", "https://a.example/2.png"}));
  // The first and third tags show the local file and the second becomes a placeholder, while the
  // last two leave nothing. alt and width survive, onload does not.
  EXPECT_EQ(
      safe.html,
      "<div><img src=\"1001/abc.jpg\" alt=\"一\" width=\"300\"><span class=\"missing-picture\">[图片]</span>"
      "<img src=\"1001/abc.jpg\"></div>");
}

TEST(BlogHtml, BodiesOfAnySizeAndShapeAreRead) {
  std::string deep;
  // Opens 100000 nested elements and closes none; a reader that recursed once per element could
  // run out of stack here.
  for (int i = 0; i < 50000; ++i) deep += "<div><span>";
  deep += "深处<script>alert(1)</script>";
  expect_inert(sanitize_blog_html(deep).html, "deep");
  EXPECT_NE(sanitize_blog_html(deep).html.find("深处"), std::string::npos);

  std::string big = "<p>";
  while (big.size() < 10 * 1024 * 1024) big += "很长的正文<b>加粗</b><script>x</script><br>";
  const std::string safe = sanitize_blog_html(big).html;
  expect_inert(safe, "10 MB");
  // Guards against passing by cutting the body short: well over a tenth of the 10 MB input must
  // come through.
  EXPECT_GT(safe.size(), 1024u * 1024u);

  static const char kBroken[] = "<p \x01\xff<<>>\"'=<img src=\"http://a\0b\"></</>";
  // The length is given because the body holds a zero byte, at which a string built from the
  // pointer alone would end. The 1 leaves out the terminator.
  const std::string broken(kBroken, sizeof kBroken - 1);
  expect_inert(sanitize_blog_html(broken).html, "broken");
  // An empty body gives an empty text, without the enclosing div other bodies get.
  EXPECT_EQ(sanitize_blog_html("").html, "");
}

}  // namespace
}  // namespace tessaly
