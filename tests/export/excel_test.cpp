// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>

#include "export/exporters.hpp"
#include "export/posts_export.hpp"
#include "export_fixtures.hpp"

using namespace tessaly;
using namespace tessaly::test;
namespace fs = std::filesystem;

namespace {

// Exports users, messages and posts to xlsx files and reads them back with libxml2, so that the
// stored cells are checked and not just the return value. read_sheet unzips the sheet and
// collect_cells turns its XML into a map of rows and columns, which rows_of flattens into lists of
// texts. The ExcelExport fixture supplies the data, a scratch directory and the log whose last
// entry tells the outcome. Friends and messages use inline strings, while the posts sheet refers
// to a shared table that its test looks up.
struct Cell {
  std::string type;  // the t attribute
  std::string text;
  bool has_formula = false;
};

// The cells of sheet1 by row (0-based) and column letter.
struct SheetContent {
  // Ordered by row, which lets rows_of notice a gap while it walks through them.
  std::map<int, std::map<std::string, Cell>> rows;
  int sheet_count = 0;
};

// Returns the text of the first direct child with this name, or an empty string if there is none.
// xmlNodeGetContent joins the text of everything below the child, so <is><t>abc</t></is> asked for
// "is" gives abc.
std::string child_text(xmlNode* node, const char* name) {
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(c->name, BAD_CAST name) == 0) {
      xmlChar* t = xmlNodeGetContent(c);
      std::string s = t ? reinterpret_cast<const char*>(t) : "";
      // libxml2 hands over a copy that the caller must release.
      xmlFree(t);
      return s;
    }
  }
  return {};
}

bool has_child(xmlNode* node, const char* name) {
  for (xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) return true;
  return false;
}

// A missing attribute and an empty one both come back as an empty string.
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Goes along the siblings in a loop and down into children by recursion. It stops at a cell, whose
// contents are read by child_text and has_child.
void collect_cells(xmlNode* node, SheetContent& out) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "c") == 0) {
      const std::string ref = attribute(node, "r");
      std::size_t i = 0;
      while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) ++i;
      // A reference such as B12 splits into column B and row index 11, as sheet rows count from 1.
      const int row = std::stoi(ref.substr(i)) - 1;
      Cell cell;
      cell.type = attribute(node, "t");
      // An inline string keeps its text under <is>; other cells keep a value under <v>, which for
      // a shared string is an index.
      cell.text = cell.type == "inlineStr" ? child_text(node, "is") : child_text(node, "v");
      cell.has_formula = has_child(node, "f");
      out.rows[row][ref.substr(0, i)] = cell;
    } else {
      collect_cells(node->children, out);
    }
  }
}

SheetContent read_sheet(const fs::path& xlsx) {
  SheetContent content;
  const std::string xml = unzip_member(xlsx, "xl/worksheets/sheet1.xml");
  xmlDoc* doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "sheet1.xml", nullptr, XML_PARSE_NONET);
  // XML that cannot be parsed gives an empty result with a sheet count of 0, which the callers'
  // count check then reports.
  if (!doc) return content;
  collect_cells(xmlDocGetRootElement(doc), content);
  xmlFreeDoc(doc);
  const std::string workbook = unzip_member(xlsx, "xl/workbook.xml");
  // The space after the name keeps the enclosing <sheets> element out of the count.
  for (std::size_t p = workbook.find("<sheet "); p != std::string::npos; p = workbook.find("<sheet ", p + 1))
    ++content.sheet_count;
  return content;
}

class ExcelExport : public ::testing::Test {
 protected:
  // The initialisers rely on the order of the members below: endpoints is built before users, and
  // users before messages. The body may use dir because all members exist by then.
  ExcelExport() : users(fixture_users(endpoints)), messages(fixture_messages(users)) {
    fs::create_directories(dir.path() / "10001");
    save_path = (dir.path() / "10001").string();
  }
  // Reads save_path at the time of the call, so a test can redirect the next export by changing
  // that member.
  ExportContext context(const std::string& title) {
    return ExportContext{title, save_path, "10001", endpoints, log};
  }
  std::string path(const std::string& title) const { return save_path + "/10001_" + title + "_data.xlsx"; }

  // Each row as the texts of columns A.., with every cell checked to be a string cell.
  std::vector<std::vector<std::string>> rows_of(const std::string& title, std::size_t columns) {
    const SheetContent sheet = read_sheet(fs::u8path(path(title)));
    EXPECT_EQ(sheet.sheet_count, 1);
    std::vector<std::vector<std::string>> rows;
    for (const auto& [index, cells] : sheet.rows) {
      // Rows must follow one another from 0. A skipped row would shift the later ones unnoticed in
      // the returned list.
      EXPECT_EQ(index, static_cast<int>(rows.size()));
      // Starts with empty texts, so a cell that was not written reads as "".
      std::vector<std::string> row(columns);
      for (const auto& [col, cell] : cells) {
        EXPECT_EQ(cell.type, "inlineStr") << col << index + 1;
        EXPECT_FALSE(cell.has_formula) << col << index + 1;
        // Column A gives 0 and G gives 6, which works for single letters; the next check reports
        // longer names.
        const std::size_t c = static_cast<std::size_t>(col[0] - 'A');
        EXPECT_EQ(col.size(), 1u);
        EXPECT_LT(c, columns);
        // EXPECT_LT does not stop the test, so this guard prevents a write past the end of the
        // row.
        if (c < columns) row[c] = cell.text;
      }
      rows.push_back(row);
    }
    return rows;
  }

  Endpoints endpoints = fixture_endpoints();
  std::vector<UserPtr> users;
  std::vector<MessagePtr> messages;
  ScratchDir dir;
  std::string save_path;
  StatusLog log;
};

}  // namespace

TEST_F(ExcelExport, FriendsGiveTheFourUserColumnsAndUserInEveryTypeCell) {
  ASSERT_TRUE(export_excel(users, context("好友列表")));
  EXPECT_EQ(log.last().type, "SUCCESS");
  EXPECT_EQ(log.last().message, "导出成功 请查看 " + path("好友列表"));
  const auto rows = rows_of("好友列表", 4);
  const std::vector<std::vector<std::string>> expected = {
      {"Type", "Username", "QQ", "Avatar URL"},
      {"User", "小明", "10001", "http://avatar.test/g?b=qq&nk=10001&s=100"},
      {"User", "Tom \"T\" \\ 🙂", "10002", "http://avatar.test/g?b=qq&nk=10002&s=100"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(ExcelExport, MessagesGiveTheSevenColumnsAsStringCells) {
  // A copy, so that the changes below do not reach the fixture's own message.
  auto formula_like = std::make_shared<Message>(*messages[0]);
  // As a number this would lose its leading zero, and the comment below would run as a formula.
  // Both must stay plain text.
  formula_like->content = "0123";
  formula_like->comment =
      std::make_shared<Comment>(Comment{nullptr, std::nullopt, "=HYPERLINK(\"http://x\")"});
  std::vector<MessagePtr> list = {messages[0], messages[2], messages[3], formula_like};
  ASSERT_TRUE(export_excel(list, context("说说列表")));
  const auto rows = rows_of("说说列表", 7);
  const std::string a1 = "http://avatar.test/g?b=qq&nk=10001&s=100";
  const std::vector<std::vector<std::string>> expected = {
      {"Type", "Username", "Avatar URL", "Time", "Content", "Images", "Comment"},
      {"Message", "小明", a1, "2024-03-05 08:09:10", "你好，世界！😀", "http://img.test/a.jpg",
       "评论：好\n第二行"},
      {"Message", "", "", "", "无作者", "", ""},  // no author, no time, no picture, an empty comment
      {"Message", "小明", a1, "2023-12-31 23:59:59", "=1+2", "javascript:alert('http')", ""},
      {"Message", "小明", a1, "2024-03-05 08:09:10", "0123", "http://img.test/a.jpg",
       "=HYPERLINK(\"http://x\")"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(ExcelExport, SubSecondTimeKeepsSixDigits) {
  ASSERT_TRUE(export_excel(std::vector<MessagePtr>{messages[1]}, context("留言列表")));
  const auto rows = rows_of("留言列表", 7);
  // Asserted because the next line reads the second row: the header is row 0 and the message row
  // 1.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], "2024-03-05 08:09:10.123456");
}

TEST_F(ExcelExport, EmptyListStillWritesAWorkbook) {
  ASSERT_TRUE(export_excel(std::vector<MessagePtr>{}, context("其他列表")));
  EXPECT_TRUE(fs::exists(fs::u8path(path("其他列表"))));
  EXPECT_TRUE(rows_of("其他列表", 7).empty());
  // A list whose one user is null gives no columns, the same as having nothing to export.
  EXPECT_TRUE(excel_columns(std::vector<UserPtr>{nullptr}).empty());
}

TEST_F(ExcelExport, ATextOverTheCellLimitIsCutWithAMarkerAndAWarning) {
  // All entries are collected because last() holds just the final success, and the warnings come
  // before it.
  std::vector<LogEntry> entries;
  log.add_sink([&](const LogEntry& entry) { entries.push_back(entry); });
  auto huge = std::make_shared<Message>(*messages[0]);
  huge->content = std::string(40000, 'x');  // a popular post's comment block reaches this
  huge->comment = std::make_shared<Comment>();
  // 40001 characters but 40003 bytes, since the last one takes three bytes in UTF-8. Both this and
  // the content exceed Excel's limit of 32767 characters in a cell.
  huge->comment->content = std::string(20000, 'y') + std::string(20000, 'z') + "中";
  std::vector<MessagePtr> list = {messages[0], huge};
  ASSERT_TRUE(export_excel(list, context("说说列表")));
  EXPECT_EQ(log.last().type, "SUCCESS");
  int warnings = 0;
  for (const auto& entry : entries)
    if (entry.type == "WARNING" && entry.message.find("说说列表 第 3 行") != std::string::npos) ++warnings;
  // One warning each for Content and Comment. The message is the second in the list and the header
  // takes row 1, so it stands in row 3.
  EXPECT_EQ(warnings, 2);
  const auto rows = rows_of("说说列表", 7);
  ASSERT_EQ(rows.size(), 3u);
  for (const std::string& cut : {rows[2][4], rows[2][6]}) {
    std::size_t characters = 0;
    // Counts characters by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. The
    // marker counts too, so the cut text with its marker fills the limit exactly.
    for (const char c : cut) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 32767u);
    EXPECT_NE(cut.find("已截断"), std::string::npos);
  }
  // The other formats keep the whole text.
  EXPECT_NE(json_text(list).find(std::string(40000, 'x')), std::string::npos);
}

TEST_F(ExcelExport, FailureNamesTheFileInOurWordsAndKeepsTheEarlierFile) {
  ASSERT_TRUE(export_excel(users, context("好友列表")));
  const std::string before = read_file(fs::u8path(path("好友列表")));
  // The account's directory is gone by the time the file is written.
  const std::string kept = save_path;
  // path() follows save_path, so the expected message below names the new place. The member is set
  // back before the earlier file is read.
  save_path = (dir.path() / "gone" / "10001").string();
  EXPECT_FALSE(export_excel(users, context("好友列表")));
  EXPECT_EQ(log.last().type, "ERROR");
  EXPECT_EQ(log.last().message.rfind("无法写入表格文件 " + path("好友列表") + "：", 0), 0u)
      << log.last().message;
  // The message must not carry an English error text from a lower layer.
  EXPECT_EQ(log.last().message.find("Error"), std::string::npos) << log.last().message;
  save_path = kept;
  EXPECT_EQ(read_file(fs::u8path(path("好友列表"))), before);
  // One file means that the failed export left no temporary file beside the earlier one.
  EXPECT_EQ(files_in(save_path).size(), 1u);
}

// A 说说 no longer in the space is kept, and its row says so.
TEST_F(ExcelExport, PostsSheetMarksThoseGoneFromTheSpace) {
  std::vector<ArchivedPost> posts(2);
  posts[0].tid = "kept";
  posts[1].tid = "deleted";
  posts[1].gone = true;
  const std::vector<std::string> written = export_posts(posts, {ExportFormat::excel}, context(""));
  ASSERT_EQ(written.size(), 1u);
  const SheetContent sheet = read_sheet(fs::u8path(written[0]));
  EXPECT_EQ(sheet.sheet_count, 2);  // 说说 and 评论
  // These cells are shared strings: their values index the table's <si> entries.
  std::vector<std::string> shared;
  const std::string table = unzip_member(fs::u8path(written[0]), "xl/sharedStrings.xml");
  for (std::size_t at = table.find("<si>"); at != std::string::npos; at = table.find("<si>", at + 1)) {
    // Looks for the end of the opening tag, as <t> may carry attributes such as xml:space.
    const std::size_t open = table.find('>', table.find("<t", at)) + 1;
    shared.push_back(table.substr(open, table.find("</t>", open) - open));
  }
  // Looks up a cell and resolves shared strings. An absent cell gives an empty text, while a
  // missing row or a bad index gives a bracketed note that cannot pass for a real value.
  const auto cell = [&](int row, const std::string& column) {
    const auto r = sheet.rows.find(row);
    if (r == sheet.rows.end()) return std::string("(no row)");
    const auto c = r->second.find(column);
    if (c == r->second.end()) return std::string();
    if (c->second.type != "s") return c->second.text;
    const std::size_t index = std::stoul(c->second.text);
    return index < shared.size() ? shared[index] : std::string("(bad index)");
  };
  // The header of column H is gone. Row 1 leaves it empty for the post still there, and row 2
  // marks the deleted one.
  EXPECT_EQ(cell(0, "H"), "gone");
  EXPECT_EQ(cell(1, "A"), "kept");
  EXPECT_EQ(cell(1, "H"), "");
  EXPECT_EQ(cell(2, "A"), "deleted");
  EXPECT_EQ(cell(2, "H"), "是");
}
