// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include "export/exporters.hpp"
#include "export_fixtures.hpp"

using namespace tessaly;
using namespace tessaly::test;
namespace fs = std::filesystem;

namespace {

// The page parsed back by a lenient HTML parser, queried with XPath.
class Page {
 public:
  explicit Page(const std::string& html) {
    // The parser repairs broken markup instead of rejecting it, so a value that escapes its place
    // shows up as an extra element or attribute in the tree. NONET keeps parsing off the network.
    doc_ = htmlReadMemory(html.data(), static_cast<int>(html.size()), "export.html", "UTF-8",
                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // With no document there is no context either; all() then returns an empty list and count()
    // gives 0.
    if (doc_) xpath_ = xmlXPathNewContext(doc_);
  }
  ~Page() {
    // The context points into the document, so it is released first.
    if (xpath_) xmlXPathFreeContext(xpath_);
    if (doc_) xmlFreeDoc(doc_);
  }
  // A copy would hold the same two pointers and free them a second time.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // The string values of every node the expression selects.
  std::vector<std::string> all(const std::string& expr) const {
    std::vector<std::string> out;
    if (!xpath_) return out;
    // A malformed expression gives a null result, and one that yields a number or string has no
    // node set. Both end as an empty list.
    xmlXPathObject* r = xmlXPathEvalExpression(BAD_CAST expr.c_str(), xpath_);
    if (r && r->nodesetval) {
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
        // For an attribute this is its decoded value, for an element the joined text of all its
        // descendants. The returned buffer is a copy that must be released with xmlFree.
        xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
        // A node without content still adds an empty string, so count() equals the number of
        // nodes.
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        xmlFree(t);
      }
    }
    xmlXPathFreeObject(r);
    return out;
  }
  std::size_t count(const std::string& expr) const { return all(expr).size(); }

 private:
  htmlDocPtr doc_ = nullptr;
  xmlXPathContext* xpath_ = nullptr;
};

}  // namespace

TEST(HtmlText, FixedHeadAndStyleRulesInOrder) {
  const std::string html = html_text({}, fixture_endpoints());
  // rfind with position 0 can match only at the start, which makes this a starts-with check.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  const Page page(html);
  EXPECT_EQ(page.all("/html/@lang"), std::vector<std::string>{"en"});
  EXPECT_EQ(page.all("//head/meta/@charset"), std::vector<std::string>{"UTF-8"});
  EXPECT_EQ(page.all("//head/meta[@name='viewport']/@content"),
            std::vector<std::string>{"width=device-width, initial-scale=1.0"});
  EXPECT_EQ(page.all("//head/title"), std::vector<std::string>{"Exported Data"});
  EXPECT_EQ(page.count("//body/div[@class='card-container']"), 1u);
  // An empty list still gives the container, just with no card inside it.
  EXPECT_EQ(page.count("//div[@class='card']"), 0u);

  const auto styles = page.all("//head/style");
  ASSERT_EQ(styles.size(), 1u);
  const std::string& css = styles[0];
  const char* selectors[] = {"body {",          ".card-container {", ".card {",       ".card-header {",
                             ".avatar {",       ".user-info {",      ".nickname {",   ".time {",
                             ".card-content {", ".text {",           ".card-image {", ".card-footer {",
                             ".comments {",     ".comments:hover {", ".card:hover {"};
  // Each search begins one past the previous hit, so the rules must stand in the listed order. The
  // space and brace in ".card {" keep it from matching ".card-header {".
  std::size_t at = 0;
  for (const char* s : selectors) {
    const std::size_t found = css.find(s, at);
    ASSERT_NE(found, std::string::npos) << s;
    at = found + 1;
  }
  for (const char* decl : {"font-family: 'Arial', sans-serif;", "box-shadow: 0 4px 10px rgba(0, 0, 0, 0.1);",
                           "padding: 0 15px 15px;", "border-top: 1px solid #eee;",
                           "transform: translateY(-5px);", "transition: transform 0.2s ease;"}) {
    EXPECT_NE(css.find(decl), std::string::npos) << decl;
  }
}

TEST(HtmlText, OneCardPerMessageWithEscapedValues) {
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  const auto messages = fixture_messages(users);
  const std::string html = html_text(messages, e);
  const Page page(html);

  ASSERT_EQ(page.count("//div[@class='card-container']/div[@class='card']"), 4u);
  // The third message has no author, yet its nickname span is there and empty, so the list keeps
  // one entry per card.
  EXPECT_EQ(page.all("//span[@class='nickname']"),
            (std::vector<std::string>{"小明", "Tom \"T\" \\ 🙂", "", "小明"}));
  // The fraction appears only when there is one: the first two times differ just by the 123456
  // microseconds.
  EXPECT_EQ(page.all("//span[@class='time']"),
            (std::vector<std::string>{"2024-03-05 08:09:10", "2024-03-05 08:09:10.123456", "",
                                      "2023-12-31 23:59:59"}));
  // The text comes back exactly, markup included, and makes no element.
  // (The parser drops the control characters that HTML does not allow.)
  std::string allowed = *messages[1]->content;
  // From this text \f, \b, \x01 and \x1f go, while tab, \r and \x7f stay. Without the cast, bytes
  // above 0x7f would be negative where char is signed and would be dropped too.
  std::erase_if(allowed,
                [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r'; });
  EXPECT_EQ(page.all("//p[@class='text']")[1], allowed);
  EXPECT_EQ(page.count("//p[@class='text']/*"), 0u);
  EXPECT_EQ(page.count("//b"), 0u);
  // This searches the raw source, so it holds whatever the parser may have repaired.
  EXPECT_EQ(html.find("<b>"), std::string::npos);

  // The parser has already turned &amp; back into &, so these are plain URLs. The message without
  // an author falls back to the placeholder picture.
  EXPECT_EQ(page.all("//img[@class='avatar']/@src"),
            (std::vector<std::string>{
                "http://avatar.test/g?b=qq&nk=10001&s=100", "http://avatar.test/g?b=qq&nk=10002&s=100",
                "https://placeholder.test/avatar.png", "http://avatar.test/g?b=qq&nk=10001&s=100"}));
  EXPECT_EQ(page.count("//img[@class='avatar'][@alt='avatar']"), 4u);
  // Only the first message has an http(s) picture; the "javascript:" one has none.
  EXPECT_EQ(page.all("//img[@class='card-image']/@src"), std::vector<std::string>{"http://img.test/a.jpg"});
  // The cards are siblings, so [1] picks the first message's card.
  EXPECT_EQ(page.count("//div[@class='card'][1]//img[@class='card-image'][@alt='post-image']"), 1u);
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  // Every card has a footer; only the first has a comment in it.
  EXPECT_EQ(page.count("//div[@class='card']/div[@class='card-footer']"), 4u);
  // The third message has a comment object without text, which gives no span, hence a single
  // entry.
  EXPECT_EQ(page.all("//span[@class='comments']"), std::vector<std::string>{"评论：好\n第二行"});
  EXPECT_EQ(page.count("//div[@class='card'][2]/div[@class='card-footer']/*"), 0u);
}

// Each value tries to end the place it is written to: a double quote in the avatar URL, a single
// quote in the picture URL, closing tags in the text and the comment.
TEST(HtmlText, AttributeValuesCannotBreakOut) {
  const Endpoints e = fixture_endpoints();
  auto m = std::make_shared<Message>();
  m->user = make_user(e, "1", "<script>alert(1)</script>");
  m->user->avatar_url = "http://a.test/x.png\" onerror=\"alert(1)";
  m->time = make_datetime(2024, 1, 1);
  m->content = "</p><img src=x onerror=alert(1)>";
  m->images = "https://img.test/p.jpg' onload='alert(2)";
  m->comment = std::make_shared<Comment>(Comment{nullptr, std::nullopt, "</span></div><script>x</script>"});
  const std::string html = html_text({m}, e);
  const Page page(html);
  EXPECT_EQ(page.count("//script"), 0u);
  EXPECT_EQ(page.count("//@onerror"), 0u);
  EXPECT_EQ(page.count("//@onload"), 0u);
  // One avatar and one picture; a third img would be the one spelled out in the content.
  EXPECT_EQ(page.count("//img"), 2u);
  // Escaping must not alter a value either, so from here each one is compared with its original
  // after parsing.
  EXPECT_EQ(page.all("//img[@class='avatar']/@src"), std::vector<std::string>{m->user->avatar_url});
  EXPECT_EQ(page.all("//img[@class='card-image']/@src"), std::vector<std::string>{*m->images});
  EXPECT_EQ(page.all("//span[@class='nickname']"), std::vector<std::string>{m->user->username});
  EXPECT_EQ(page.all("//p[@class='text']"), std::vector<std::string>{*m->content});
  EXPECT_EQ(page.all("//span[@class='comments']"), std::vector<std::string>{*m->comment->content});
}

TEST(HtmlText, PictureRuleNeedsHttpScheme) {
  struct Case {
    std::string url;
    bool shown;
  };
  const Case cases[] = {
      {"http://img.test/a.jpg", true},
      {"https://img.test/a.jpg", true},
      {"javascript:alert('http')", false},
      {"data:text/html,http", false},
      {"ftp://img.test/http.jpg", false},
      {"img.test/a.jpg", false},
      {"", false},
      {" http://img.test/a.jpg", false},
      {"vbscript:http", false},
      {"//img.test/http.jpg", false},
  };
  const Endpoints e = fixture_endpoints();
  for (const auto& c : cases) {
    auto m = std::make_shared<Message>();
    m->images = c.url;
    const Page page(html_text({m}, e));
    EXPECT_EQ(page.count("//img[@class='card-image']"), c.shown ? 1u : 0u) << c.url;
  }
  // The ampersand must be replaced before or together with the others: done afterwards, it would
  // turn &lt; into &amp;lt;.
  EXPECT_EQ(html_escape(R"(<a href="x">&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&#x27;&lt;/a&gt;");
}

TEST(HtmlExport, WritesTheFileAndLogsItsName) {
  ScratchDir dir;
  // The account directory is made here because the exporter does not create it, as the second half
  // of this test shows.
  fs::create_directories(dir.path() / "10001");
  const std::string save_path = (dir.path() / "10001").string();
  const Endpoints e = fixture_endpoints();
  const auto messages = fixture_messages(fixture_users(e));
  StatusLog log;
  ASSERT_TRUE(export_html(messages, ExportContext{"转发列表", save_path, "10001", e, log}));
  const std::string path = save_path + "/10001_转发列表_data.html";
  // The path string is UTF-8 with Chinese characters in it, and u8path reads it as such whatever
  // the platform's narrow encoding is.
  EXPECT_EQ(read_file(fs::u8path(path)), native_line_breaks(html_text(messages, e), kTextFilesUseCrlf));
  EXPECT_EQ(log.last().type, "SUCCESS");
  EXPECT_EQ(log.last().message, "导出成功 请查看 " + path);

  fs::remove_all(save_path);
  EXPECT_FALSE(export_html(messages, ExportContext{"转发列表", save_path, "10001", e, log}));
  EXPECT_EQ(log.last().type, "ERROR");
  // Only the beginning is compared, as the reason after the colon is not fixed here. The HTML
  // export puts "导出失败 " in front, which the JSON and Markdown exports do not.
  EXPECT_EQ(log.last().message.rfind("导出失败 无法写入文件 " + path + ": ", 0), 0u) << log.last().message;
}
