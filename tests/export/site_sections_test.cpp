// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "export/offline_site.hpp"
#include "site/sections_fixture.hpp"
#include "store/album_state.hpp"
#include "store/archive.hpp"
#include "store/blog_state.hpp"
#include "store/board_state.hpp"
#include "store/posts_state.hpp"
#include "store/store_fixtures.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::ScratchDir;

// The argument of TESSALY.<name>(...) in a site/*.js file, read back as JSON.
json script_argument(const std::string& script, const std::string& name) {
  // The argument comes either as JSON.parse('...') around a string literal or as plain JSON in the
  // call. A name is looked for at the start of the script, and the end is searched from the back,
  // so similar characters inside the data do not cut it short.
  const std::string quoted = "TESSALY." + name + "(JSON.parse('";
  if (script.rfind(quoted, 0) != 0) {
    const std::string head = "TESSALY." + name + "(";
    EXPECT_EQ(script.rfind(head, 0), 0u) << script.substr(0, 40);
    return json::parse(script.substr(head.size(), script.rfind(");") - head.size()));
  }
  // Two layers of escaping are undone, one here and one by the JSON parser. A line break in a text
  // is written as \\n in the literal, becomes \n in this loop and a real line break in
  // json::parse.
  std::string text;
  for (std::size_t i = quoted.size(), end = script.rfind("'));"); i < end; ++i) {
    if (script[i] == '\\') ++i;  // only \\ and \' are escaped in the literal
    text += script[i];
  }
  return json::parse(text);
}

// What read_sections found: parsed entries for checking values, and the raw file texts for
// checking how they were escaped. Both maps use the section key.
struct Site {
  json manifest;
  std::map<std::string, json> entries;  // section key -> its entries
  std::map<std::string, std::string> files;
};

Site read_sections(const fs::path& dir) {
  Site site;
  site.manifest = script_argument(read_file(dir / "site" / "manifest.js"), "manifest");
  // Each manifest row holds a key, a file name and an entry count, and the file has to agree with
  // both key and count. A manifest without sections gives an empty list, and so an empty Site.
  for (const json& s : site.manifest.value("sections", json::array())) {
    const std::string text = read_file(dir / "site" / s[1].get<std::string>());
    const json data = script_argument(text, "section");
    EXPECT_EQ(data["key"], s[0]);
    EXPECT_EQ(data["entries"].size(), s[2].get<std::size_t>());
    site.entries[s[0]] = data["entries"];
    site.files[s[0]] = text;
  }
  return site;
}

// Stands in for picture data: a different short text for each number, not a real image.
std::string png(int n) {
  return "png " + std::to_string(n);
}

std::vector<std::string> section_files_on_disk(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "site")) {
    const std::string name = path_to_utf8(entry.path().filename());
    // Names containing "-0.js" are left out, so data-x-1.js is kept and data-x-0.js is not. The
    // order of a directory listing is unspecified; the callers use only the number of names.
    if (name.rfind("data-", 0) == 0 && name.find("-0.js") == std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(SiteSections, EachSectionCarriesItsEntriesWithLocalFilesOnly) {
  ScratchDir dir;
  const auto f = test::sections_site(dir.path(), png);
  write_offline_site(dir.path(), f.content);
  const Site site = read_sections(dir.path());
  std::vector<std::string> keys;
  for (const json& s : site.manifest["sections"]) keys.push_back(s[0]);
  // The order is checked too, since the manifest keeps its sections in an array.
  EXPECT_EQ(keys, (std::vector<std::string>{"posts", "albums", "board", "blogs"}));

  const json& posts = site.entries.at("posts");
  // Entries are arrays without field names, so position alone gives a value its meaning. A comment
  // holds name, uin, time, text, pictures and then its replies, each of which has the first four
  // again.
  const json comment = {
      test::kHostileName,          "10002",
      "2024-03-06 12:00",          test::kHostileComment,
      {"pictures/posts/c1_0.png"}, {{"小明", "10001", "2024-03-07 12:00", "回复 <b>粗</b>"}}};
  // The hostile text comes back exactly as it was stored: the escaping belongs to the file format
  // and is gone after parsing. Position 4 is null here; in the next post it holds the author, uin
  // and text of the original.
  EXPECT_EQ(posts[0], json::array({"2024-03-05 12:00",
                                   test::kHostileText + "\n" + test::kSectionWord,
                                   {"pictures/posts/t1_0.png", "", ""},
                                   1,
                                   nullptr,
                                   3,
                                   {comment},
                                   1}));
  EXPECT_EQ(posts[1][4], json::array({"原作者<i>", "10009", "原文 </script>"}));
  EXPECT_EQ(posts[1][7], 0);

  const json& albums = site.entries.at("albums");
  EXPECT_EQ(albums[0][0], "旅行 <script>alert(1)</script>");
  EXPECT_EQ(albums[0][7], "albums/旅行/p2.png") << "the cover the list names, from disk";
  EXPECT_EQ(albums[0][4], test::kAlbumPhotos + 3);
  const json& photos = albums[0][8];
  // Stops the test on a wrong size, because reading a const JSON array beyond its end is
  // undefined.
  ASSERT_EQ(photos.size(), test::kAlbumPhotos + 3u);
  EXPECT_EQ(photos[1], json::array({"2024-01-02 08:00", "照片1", "<img src=x onerror=alert(2)>",
                                    "albums/旅行/p1.png", 0, ""}));
  // In a photo row, position 3 is the local file, position 4 is 1 for a video, and position 5 is
  // an address. An unsaved photo has neither file nor address, while a video keeps its address
  // whether it was saved or not.
  struct Tail {
    const char* what;
    int at;
    json expected;
  };
  for (const Tail& t :
       {Tail{"unsaved photo", 5, {"", "", "", "", 0, ""}},
        Tail{"saved video", 6, {"", "", "", "albums/旅行/v1.mp4", 1, "http://video.test/v1.mp4"}},
        Tail{"video not saved", 7, {"", "", "", "", 1, "http://video.test/<v2>.mp4"}}})
    EXPECT_EQ(photos[t.at], t.expected) << t.what;
  // The count at position 4 stays 3 although no photo rows follow, so it does not depend on how
  // many rows the album carries.
  EXPECT_EQ(albums[1], json::array({"私密相册", "", "", "", 3, 1, 0, "", json::array()}));

  const json& board = site.entries.at("board");
  EXPECT_EQ(board[0], json::array({test::kHostileName,
                                   "10002",
                                   "2024-04-01 12:00",
                                   test::kHostileText,
                                   0,
                                   {{"小明", "10001", "2024-04-02 12:00", "谢谢 " + test::kSectionWord}}}));
  EXPECT_EQ(board[1][4], 1);

  const json& blogs = site.entries.at("blogs");
  // A blog has either a page path at position 3 or its body at position 4. The first blog uses its
  // page; the second falls back to the body.
  EXPECT_EQ(blogs[0][3], test::kBlogPage);
  EXPECT_EQ(blogs[0][4], "") << "a blog with its page is not carried twice";
  EXPECT_EQ(blogs[1][3], "") << "a page path that leaves blogs/ is not used";
  const std::string body = blogs[1][4];
  EXPECT_NE(body.find("正文 " + test::kSectionWord), std::string::npos);
  EXPECT_NE(body.find("blogs/b2/1.png"), std::string::npos);
  // These are searched in the parsed body, where markup is no longer escaped. "<script" has no
  // closing bracket so that a tag with attributes is found as well.
  for (const char* gone : {"<script", "pwned", "blog.test", "javascript:", "style="})
    EXPECT_EQ(body.find(gone), std::string::npos) << gone;
  EXPECT_EQ(blogs[1][7], json::array({{test::kHostileName, "10002", "2022-08-09 12:00", "<b>评论</b>"}}));
  EXPECT_EQ(blogs[2][5], 0) << "body not read";
}

TEST(SiteSections, HostileTextsReachTheFilesOnlyAsEscapedData) {
  ScratchDir dir;
  write_offline_site(dir.path(), test::sections_site(dir.path(), png).content);
  const Site site = read_sections(dir.path());
  // Without four files the loop below could pass by checking too little or nothing.
  ASSERT_EQ(site.files.size(), 4u);
  for (const auto& [key, text] : site.files) {
    // A raw "<" could form a closing script tag if the text stood inside a page, and U+2028 ended
    // a line inside string literals in older JavaScript. Such characters may appear only in
    // escaped form.
    for (const char* raw : {"<", ">", "&", "\u2028", "\r"})
      EXPECT_EQ(text.find(raw), std::string::npos) << key << " holds " << raw;
    // The single line break is the file's own; those inside texts, such as the one in the first
    // post, have to be escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << key;
    EXPECT_EQ(text.find("photo.test"), std::string::npos) << key << ": a photo address";
  }
}

TEST(SiteSections, AnArchiveWithOnlyTheFeedKeepsItsSiteAndDropsOldSections) {
  ScratchDir dir;
  const auto f = test::sections_site(dir.path(), png);
  OfflineSiteContent feed_only = f.content;
  // The feed stays the same and only the sections go. Writing without, with and again without them
  // into one directory shows that the last write also removes what the second one left.
  feed_only.sections = {};
  write_offline_site(dir.path(), feed_only);
  const std::string manifest = read_file(dir.path() / "site" / "manifest.js");
  EXPECT_EQ(manifest.find("sections"), std::string::npos);
  EXPECT_TRUE(section_files_on_disk(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path() / "site" / "sections.js")) << "the page's code for sections";

  write_offline_site(dir.path(), f.content);
  EXPECT_EQ(section_files_on_disk(dir.path()).size(), 4u);
  EXPECT_TRUE(fs::exists(dir.path() / "site" / "sections.js"));
  write_offline_site(dir.path(), feed_only);
  EXPECT_TRUE(section_files_on_disk(dir.path()).empty()) << "the sections of the earlier write are removed";
  const std::string again = read_file(dir.path() / "site" / "manifest.js");
  // Only the part from "months" onwards is compared. If either manifest lacked that key, substr
  // would throw and the test would fail.
  EXPECT_EQ(again.substr(again.find("\"months\"")), manifest.substr(manifest.find("\"months\"")))
      << "only the chunk names differ";
}

TEST(SiteSections, ReadsEveryModuleFromTheArchive) {
  ScratchDir dir;
  StatusLog log;
  {
    // The writing archive lives in its own block, so it is closed before the same path is opened
    // for reading. Each module's tables are prepared before its first row is stored.
    Archive archive(dir.archive(), ArchiveAccess::write);
    archive.set_owner("10001", "小明");
    prepare_posts_tables(archive);
    PostToStore post;
    post.post.tid = "t1";
    post.post.created_time = 1700000000;
    post.post.content = "说说全文";
    store_posts_page(archive, {post}, {HarvestMode::first, 20, true});

    sql::Db& db = archive.database();
    prepare_album_tables(db);
    Album album;
    album.id = "a1";
    album.name = "相册";
    album.photo_count = 1;
    album.privacy = 1;
    store_album_list(db, {album});
    AlbumPhoto photo;
    photo.key = "p1";
    // Only the address is stored and no picture file is made, which is why the local path in the
    // site is expected to be empty.
    photo.url = "http://photo.test/p1";
    store_photo_page(db, "a1", 0, {photo}, 1, true);

    board_state::prepare(db);
    BoardMessage message;
    message.id = "m1";
    message.text = "留言";
    board_state::store_page(db, {message}, 20);

    blog_state::prepare(db);
    BlogSummary blog;
    blog.id = "b1";
    blog.title = "日志";
    blog_state::store_summary(db, blog);
  }
  Archive archive(dir.archive(), ArchiveAccess::read);
  // This overload collects the content from the archive itself, so one stored item per module is
  // enough to see that each of the four is read.
  ASSERT_TRUE(write_offline_site(archive, test::store_endpoints(), log));
  const Site site = read_sections(dir.path());
  // Has to hold before the lookups below, since at() throws for a missing section.
  ASSERT_EQ(site.entries.size(), 4u);
  EXPECT_EQ(site.entries.at("posts")[0][1], "说说全文");
  EXPECT_EQ(site.entries.at("albums")[0][8][0][3], "") << "photo not downloaded";
  EXPECT_EQ(site.entries.at("board")[0][3], "留言");
  EXPECT_EQ(site.entries.at("blogs")[0][1], "日志");
}

}  // namespace
}  // namespace tessaly
