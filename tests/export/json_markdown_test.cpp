// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "export/exporters.hpp"
#include "export/output_dir.hpp"
#include "export_fixtures.hpp"

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Gives each test its own account directory, log and records, with save_path pointing at the
// "10001" directory inside the scratch one.
class TextExport : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so endpoints must stay before users
  // and users before messages.
  TextExport() : users(fixture_users(endpoints)), messages(fixture_messages(users)) {
    std::filesystem::create_directories(dir.path() / "10001");
    save_path = (dir.path() / "10001").string();
  }
  // Only the title differs between exports; it becomes part of the file name and, for Markdown,
  // the heading.
  ExportContext context(const std::string& title) {
    return ExportContext{title, save_path, "10001", endpoints, log};
  }

  Endpoints endpoints = fixture_endpoints();
  std::vector<UserPtr> users;
  std::vector<MessagePtr> messages;
  ScratchDir dir;
  std::string save_path;
  StatusLog log;
};

}  // namespace

TEST(JsonText, MatchesTheExpectedFilesByteForByte) {
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  EXPECT_EQ(json_text(users), expected_file("users.json"));
  EXPECT_EQ(json_text(fixture_messages(users)), expected_file("messages.json"));
  EXPECT_EQ(json_text(std::vector<MessagePtr>{}), "[]");
  EXPECT_EQ(json_text(std::vector<UserPtr>{}), "[]");
  // Checks the stored file itself, so that it cannot drift from the literal used above.
  EXPECT_EQ(expected_file("empty.json"), "[]");
}

TEST(JsonText, SkipsNullEntries) {
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  // Nulls stand at the front, in the middle and at the end, the places where a skipped entry could
  // leave a stray comma.
  EXPECT_EQ(json_text(std::vector<UserPtr>{nullptr, users[0], nullptr, users[1], nullptr}),
            expected_file("users.json"));
  EXPECT_EQ(json_text(std::vector<MessagePtr>{nullptr}), "[]");
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"中文 🙂", "\"中文 🙂\""},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // U+2028 as it is
      {"<>&'", R"("<>&'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.out;
}

TEST(MarkdownText, MatchesTheExpectedFilesByteForByte) {
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  EXPECT_EQ(markdown_text(users, "好友列表"), expected_file("users.md"));
  EXPECT_EQ(markdown_text(fixture_messages(users), "说说列表"), expected_file("messages.md"));
  // Without records only the heading and a single line break remain.
  EXPECT_EQ(markdown_text(std::vector<MessagePtr>{}, "其他列表"), "# 其他列表\n");
  EXPECT_EQ(expected_file("empty.md"), "# 其他列表\n");
}

TEST(MarkdownText, OneUserRecordExactly) {
  const Endpoints e = fixture_endpoints();
  // The record ends its last line and adds two blank lines, which is where the three closing line
  // breaks come from.
  EXPECT_EQ(
      markdown_text(std::vector<UserPtr>{make_user(e, "7", "a")}, "T"),
      "# T\n\n## 用户: a\n\n**QQ**: 7\n\n**头像 URL**: ![7](http://avatar.test/g?b=qq&nk=7&s=100)\n\n\n");
}

TEST(NativeLineBreaks, CrLfOnlyWhenAsked) {
  // Each \n gains a \r, consecutive ones included, so these 5 characters become 8.
  EXPECT_EQ(native_line_breaks("a\nb\n\n", true), "a\r\nb\r\n\r\n");
  EXPECT_EQ(native_line_breaks("a\nb\n\n", false), "a\nb\n\n");
  EXPECT_EQ(native_line_breaks("", true), "");
#ifdef _WIN32
  EXPECT_TRUE(kTextFilesUseCrlf);
#else
  EXPECT_FALSE(kTextFilesUseCrlf);
#endif
}

TEST_F(TextExport, JsonFileAndSuccessLine) {
  ASSERT_TRUE(export_json(messages, context("说说列表")));
  const std::string path = save_path + "/10001_说说列表_data.json";
  // The text functions produce \n; the conversion for the platform happens on the way to the file,
  // so the expected text gets the same treatment.
  EXPECT_EQ(read_file(path), native_line_breaks(expected_file("messages.json"), kTextFilesUseCrlf));
  EXPECT_EQ(log.last().type, "SUCCESS");
  EXPECT_EQ(log.last().message, "导出成功 请查看 " + path);
}

TEST_F(TextExport, MarkdownFileAndSuccessLine) {
  ASSERT_TRUE(export_markdown(users, context("好友列表")));
  const std::string path = save_path + "/10001_好友列表_data.md";
  EXPECT_EQ(read_file(path), native_line_breaks(expected_file("users.md"), kTextFilesUseCrlf));
  EXPECT_EQ(log.last().type, "SUCCESS");
  EXPECT_EQ(log.last().message, "导出成功 请查看 " + path);
}

TEST_F(TextExport, EmptyListsWriteBracketsAndTitleOnly) {
  ASSERT_TRUE(export_json(std::vector<UserPtr>{}, context("好友列表")));
  ASSERT_TRUE(export_markdown(std::vector<MessagePtr>{}, context("其他列表")));
  // "[]" contains no line break, so it is the same on each platform, unlike the title line below.
  EXPECT_EQ(read_file(save_path + "/10001_好友列表_data.json"), "[]");
  EXPECT_EQ(read_file(save_path + "/10001_其他列表_data.md"),
            native_line_breaks("# 其他列表\n", kTextFilesUseCrlf));
}

TEST_F(TextExport, OverwritesAnEarlierFileAndLeavesNoTemporaryFile) {
  const std::string path = save_path + "/10001_说说列表_data.json";
  // The old file is far longer than the two bytes that replace it, so any leftover tail would
  // show.
  write_file(path, std::string(100000, 'x'));
  ASSERT_TRUE(export_json(std::vector<MessagePtr>{}, context("说说列表")));
  EXPECT_EQ(read_file(path), "[]");
  // Lists the whole directory, so a temporary file under whatever name would fail this.
  EXPECT_EQ(files_in(save_path), std::vector<std::string>{"10001_说说列表_data.json"});
}

TEST_F(TextExport, WriteFailureLogsTheMessageAloneAndReturnsFalse) {
  std::filesystem::remove_all(save_path);  // the directory vanished
  ASSERT_FALSE(export_json(messages, context("说说列表")));
  EXPECT_EQ(log.last().type, "ERROR");
  // The message starts directly with the reason, and the file name after it tells the JSON failure
  // from the Markdown one below.
  EXPECT_EQ(log.last().message.rfind("无法写入文件 " + save_path + "/10001_说说列表_data.json: ", 0), 0u)
      << log.last().message;
  ASSERT_FALSE(export_markdown(messages, context("说说列表")));
  EXPECT_EQ(log.last().type, "ERROR");
  EXPECT_EQ(log.last().message.rfind("无法写入文件 " + save_path + "/10001_说说列表_data.md: ", 0), 0u)
      << log.last().message;
}

// Large lists go to the file in pieces; the file is still exactly the text.
TEST_F(TextExport, LargeListsAreWrittenExactlyAcrossPieces) {
  std::vector<MessagePtr> many;
  // 4000 rounds of the four fixture messages give 16000 entries. They share the same four objects,
  // so the list itself stays small.
  for (int i = 0; i < 4000; ++i) {
    for (const auto& m : messages) many.push_back(m);
  }
  ASSERT_TRUE(export_json(many, context("说说列表")));
  ASSERT_TRUE(export_markdown(many, context("说说列表")));
  ASSERT_TRUE(export_html(many, context("说说列表")));
  const std::string json = json_text(many);
  // Makes sure the text really exceeds 3 MiB (3145728 bytes); with a shorter one this test would
  // prove little about writing in pieces.
  ASSERT_GT(json.size(), 3u << 20);
  // A plain == inside EXPECT_TRUE keeps a failure from printing megabytes of text.
  EXPECT_TRUE(read_file(save_path + "/10001_说说列表_data.json") ==
              native_line_breaks(json, kTextFilesUseCrlf));
  EXPECT_TRUE(read_file(save_path + "/10001_说说列表_data.md") ==
              native_line_breaks(markdown_text(many, "说说列表"), kTextFilesUseCrlf));
  EXPECT_TRUE(read_file(save_path + "/10001_说说列表_data.html") ==
              native_line_breaks(html_text(many, endpoints), kTextFilesUseCrlf));
}
