// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "export/offline_site.hpp"
#include "export/site_data.hpp"
#include "site/site_fixture.hpp"
#include "store/archive.hpp"
#include "store/sqlite_db.hpp"
#include "store/store_fixtures.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::ScratchDir;

// The JSON block a site/*.js file hands to the page: TESSALY.name({...}); or,
// for the data files, TESSALY.name(JSON.parse('{...}'));
json call_argument(const std::string& script, const std::string& name) {
  const std::string head = "TESSALY." + name + "(";
  const std::string quoted = head + "JSON.parse('";
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(script.rfind(head, 0), 0u) << script.substr(0, 40);
  if (script.rfind(quoted, 0) != 0) {
    // Searching from the end finds the closing of the call even when the data itself contains
    // ");".
    const std::size_t end = script.rfind(");");
    return json::parse(script.substr(head.size(), end - head.size()));
  }
  const std::size_t end = script.rfind("'));");
  std::string text;
  for (std::size_t i = quoted.size(); i < end; ++i) {
    // Dropping one backslash and keeping the character after it undoes the literal's escaping
    // only. A JSON \n is stored as \\n, comes out here as \n and is left for json::parse to
    // resolve.
    if (script[i] == '\\') ++i;  // only \\ and \' are escaped in the literal
    // A raw line break would end the JavaScript string literal in the middle.
    EXPECT_NE(script[i], '\n');
    text += script[i];
  }
  return json::parse(text);
}

// The directory is listed in no particular order, so callers may rely on the number of files and
// their names but not on their positions.
std::vector<fs::path> chunk_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir / "site")) {
    if (entry.path().filename().string().rfind("data-", 0) == 0) files.push_back(entry.path());
  }
  return files;
}

struct Written {
  json manifest;
  json items;            // every item of every chunk, in chunk order
  std::string all_text;  // every file written, for searching
};

// Reads the site the way the page would: the manifest first, then the chunks it names, in its
// order. Data files it does not name go unnoticed here, which is why some tests also use
// chunk_files(). The text for searching covers index.html, the manifest and the chunks, but not
// app.js or site.css.
Written read_site(const fs::path& dir) {
  Written w;
  const std::string manifest = read_file(dir / "site" / "manifest.js");
  w.manifest = call_argument(manifest, "manifest");
  w.all_text = read_file(dir / "index.html") + manifest;
  w.items = json::array();
  for (const auto& name : w.manifest["chunks"]) {
    const std::string chunk = read_file(dir / "site" / name.get<std::string>());
    w.all_text += chunk;
    const json block = call_argument(chunk, "chunk");
    // An item is an array addressed by position. The tests below use 0 for the time to the minute,
    // 5 for the text, 6 for the pictures, 7 and 8 for the comment's text and time, and 9 for the
    // gone mark.
    for (const auto& item : block["items"]) w.items.push_back(item);
  }
  return w;
}

TEST(SiteText, HostileTextSurvivesAsDataAndNeverAsMarkup) {
  // The text with a NUL is given its length of 9, since otherwise it would stop after "nul".
  const std::vector<std::string> cases = {test::kHostileText,
                                          test::kHostileComment,
                                          "</script><!--",
                                          "a\u2029b",
                                          std::string("nul\0ctl\x01\x1f", 9),
                                          "\"\\\"\\",
                                          "普通的中文 😀",
                                          ""};
  for (const std::string& text : cases) {
    std::string out;
    site_detail::append_js_string(out, text);
    // The output is also a valid JSON string, quotes included, so parsing it must return the exact
    // input.
    EXPECT_EQ(json::parse(out).get<std::string>(), text) << out;
    // With no raw < in the output, "</script>" and "<!--" cannot occur in it, whatever the text
    // says.
    EXPECT_EQ(out.find_first_of("<>&\n\r"), std::string::npos) << out;
    // JSON allows U+2028 and U+2029 unescaped, but older JavaScript engines treat them as line
    // ends inside a string literal.
    EXPECT_EQ(out.find("\u2028"), std::string::npos);
    EXPECT_EQ(out.find("\u2029"), std::string::npos);
  }
}

TEST(SiteText, OnlyPlainExistingPathsInsideTheAccountDirectoryAreUsed) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "pictures" / "2024");
  test::write_bytes(dir.path() / "pictures" / "2024" / "a_1.jpg", "x");
  // This file exists, so its case below fails on the space in the name and not on a missing file.
  test::write_bytes(dir.path() / "pictures" / "b c.jpg", "x");
  const struct {
    std::string path;
    bool usable;
  } cases[] = {
      {"pictures/2024/a_1.jpg", true},
      {"pictures/2024/missing.jpg", false},
      {"pictures/b c.jpg", false},
      {"../pictures/2024/a_1.jpg", false},
      {"pictures/../pictures/2024/a_1.jpg", false},
      {"/etc/passwd", false},
      {"pictures//2024/a_1.jpg", false},
      {"http://img.test/a.jpg", false},
      {"javascript:alert(1)", false},
      {"pictures\\2024\\a_1.jpg", false},
      {"pictures/2024", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A usable path comes back unchanged and anything else as an empty string. Existing is not
    // enough: pictures/../pictures/2024/a_1.jpg leads to a real file and is still refused, and so
    // is the directory pictures/2024.
    EXPECT_EQ(site_detail::usable_local_path(dir.path(), c.path), c.usable ? c.path : "") << c.path;
  }
}

TEST(OfflineSite, WritesItemsNewestFirstByMonthWithLocalPicturesOnly) {
  ScratchDir dir;
  const test::SiteFixture f = test::hostile_site(dir.path(), [](int) { return std::string("png"); });
  const fs::path index = write_offline_site(dir.path(), f.content);
  EXPECT_EQ(index, dir.path() / "index.html");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "site" / "app.js"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "site" / "site.css"));
  const Written w = read_site(dir.path());

  EXPECT_EQ(w.manifest["owner"], "小明 <i>");
  EXPECT_EQ(w.manifest["total"], f.content.items.size());
  // The checks below index into the items, so a wrong count has to stop the test here.
  ASSERT_EQ(w.items.size(), f.content.items.size());
  // Newest first, the undated item last; months counted in that order.
  EXPECT_EQ(w.items[0][5], test::kHostileText);
  EXPECT_EQ(w.items[0][0], "2024-03-05 08:09");
  EXPECT_EQ(w.items[1][5], "这条已经删了");
  EXPECT_EQ(w.items[2][5], "旧的一条");
  EXPECT_EQ(w.items.back()[0], "");
  EXPECT_EQ(w.items.back()[1], "很久以前");
  // The loop stops before the undated last item. The times have a fixed width with the year first,
  // so comparing them as strings compares them as dates.
  for (std::size_t i = 1; i + 1 < w.items.size(); ++i) {
    EXPECT_GE(w.items[i - 1][0].get<std::string>(), w.items[i][0].get<std::string>()) << i;
  }
  const json months = w.manifest["months"];
  // The counts follow the item order: the first two items fall in 2024-03, the third in 2023-12,
  // and the undated one gets an empty month at the end.
  EXPECT_EQ(months.front(), json::array({"2024-03", 2}));
  EXPECT_EQ(months[1], json::array({"2023-12", 1}));
  EXPECT_EQ(months.back(), json::array({"", 1}));
  int counted = 0;
  for (const auto& m : months) counted += m[1].get<int>();
  EXPECT_EQ(counted, static_cast<int>(w.items.size()));

  // Pictures: saved ones by their relative path, every other as "".
  EXPECT_EQ(w.items[0][6], json::array({"pictures/2024/20240305_080910_abc.png",
                                        "pictures/2024/20240305_080911_abc.png", ""}));
  EXPECT_EQ(w.items[2][6], json::array({"", ""}));
  // These searches run over the page, the manifest and the chunks together, so a remote address
  // left in any field would be found.
  EXPECT_EQ(w.all_text.find("img.test"), std::string::npos);
  EXPECT_EQ(w.all_text.find("evil.test/avatar"), std::string::npos);
  EXPECT_EQ(w.all_text.find("passwd"), std::string::npos);
  EXPECT_EQ(w.all_text.find("qlogo"), std::string::npos);

  // The comment block, line breaks, the gone mark and the people met.
  EXPECT_EQ(w.items[0][7], test::kHostileComment);
  EXPECT_EQ(w.items[0][8], "3月5日 09:00");
  // No comment is null, which keeps it distinct from a comment with empty text.
  EXPECT_EQ(w.items[2][7], nullptr);
  EXPECT_NE(w.items[3][5].get<std::string>().find("\n换行之后"), std::string::npos);
  EXPECT_EQ(w.items[1][9], 1);
  EXPECT_EQ(w.items[0][9], 0);
  ASSERT_EQ(w.manifest["people"].size(), 3u);
  // A person is an array of number, name, saved picture and a count, here half the filler items
  // plus one.
  EXPECT_EQ(w.manifest["people"][1],
            json::array({"10002", test::kHostileName, "pictures/2024/20240305_080912_abc.png",
                         test::kFillerItems / 2 + 1}));
  EXPECT_EQ(w.manifest["people"][2][2], "");
}

TEST(OfflineSite, SplitsLargeArchivesIntoChunksAndDropsThoseOfEarlierWrites) {
  ScratchDir dir;
  OfflineSiteContent content;
  const Endpoints e = default_endpoints();
  // One full first chunk, one full further chunk and a single item over, which makes three chunk
  // files.
  for (std::size_t i = 0; i < kSiteFirstChunkItems + kSiteChunkItems + 1; ++i) {
    content.items.push_back(test::fixture_item(static_cast<std::int64_t>(i), e, "1", "甲",
                                               make_datetime(2020, 1, 1) + std::chrono::minutes(i), "条"));
  }
  write_offline_site(dir.path(), content);
  const auto first = chunk_files(dir.path());
  EXPECT_EQ(first.size(), 3u);
  Written w = read_site(dir.path());
  ASSERT_EQ(w.items.size(), kSiteFirstChunkItems + kSiteChunkItems + 1);
  // Each item is a minute later than the one before and the site runs newest first, so item 0
  // comes out last.
  EXPECT_EQ(w.items.back()[0], "2020-01-01 00:00");

  // Keeps the three oldest items, at 00:00, 00:01 and 00:02, so the newest one left is at 00:02.
  content.items.resize(3);
  write_offline_site(dir.path(), content);
  const auto second = chunk_files(dir.path());
  ASSERT_EQ(second.size(), 1u);
  // The new chunk has a name of its own; it is not an old file that was overwritten.
  for (const auto& old : first) EXPECT_NE(old, second.front());
  w = read_site(dir.path());
  EXPECT_EQ(w.items.size(), 3u);
  EXPECT_EQ(w.items[0][0], "2020-01-01 00:02");
}

TEST(OfflineSite, TwoWritersAtOnceAlwaysLeaveAWholeSite) {
  ScratchDir dir;
  const Endpoints e = default_endpoints();
  // A quick writer and a slow one: the quick one ends while the slow one is
  // still writing its chunks. The sizes show whose manifest won.
  OfflineSiteContent contents[2];
  // The two sizes must differ, since the item count is what tells the writers apart afterwards.
  for (int w = 0; w < 2; ++w)
    for (std::size_t i = 0;
         i < (w == 0 ? kSiteFirstChunkItems + 50 : kSiteFirstChunkItems + 2 * kSiteChunkItems); ++i)
      contents[w].items.push_back(test::fixture_item(static_cast<std::int64_t>(i), e, "1", "甲",
                                                     make_datetime(2020, 1, 1) + std::chrono::minutes(i),
                                                     "条"));
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Holds both threads until the other has arrived, so the writes overlap as much as possible. A
    // latch cannot be reset, so each round makes a new one.
    std::latch start(2);
    std::string problems[2];
    auto writer = [&](int w) {
      start.arrive_and_wait();
      // An exception leaving a thread's function would end the whole test program. Each thread
      // records into its own slot, read only after both joins, so no lock is needed.
      try {
        write_offline_site(dir.path(), contents[w]);
      } catch (const std::exception& error) {
        problems[w] = error.what();
      }
    };
    std::thread a(writer, 0);
    std::thread b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(problems[0] + problems[1], "");
    // Every chunk the manifest names is there, and they hold what it counts.
    const json manifest = call_argument(read_file(dir.path() / "site" / "manifest.js"), "manifest");
    // Checked before read_site() opens the same files, so a missing chunk is reported by name.
    for (const auto& name : manifest["chunks"])
      ASSERT_TRUE(fs::is_regular_file(dir.path() / "site" / name.get<std::string>())) << name;
    const Written w = read_site(dir.path());
    EXPECT_EQ(w.items.size(), w.manifest["total"].get<std::size_t>());
    // Either writer may win, but a mixture of the two would match neither size.
    EXPECT_TRUE(w.items.size() == contents[0].items.size() || w.items.size() == contents[1].items.size());
    EXPECT_EQ(chunk_files(dir.path()).size(), w.manifest["chunks"].size());  // no other writer's chunks left
  }
}

TEST(OfflineSite, AnEmptyArchiveGivesAPageWithNoChunks) {
  ScratchDir dir;
  write_offline_site(dir.path(), OfflineSiteContent{});
  // With no chunks named, read_site() opens only the index and the manifest.
  const Written w = read_site(dir.path());
  EXPECT_TRUE(w.manifest["chunks"].empty());
  EXPECT_EQ(w.manifest["total"], 0);
}

TEST(OfflineSite, ReadsItemsPeopleAndSavedPicturesFromTheArchive) {
  ScratchDir dir;
  StatusLog log;
  {
    // The block closes the writing archive before the same one is opened again for reading below.
    Archive archive(dir.archive(), ArchiveAccess::write);
    archive.set_owner("10001", "小明");
    const auto run = archive.begin_harvest(HarvestMode::first);
    archive.store_page(run, test::numbered_page(0, 3));
    archive.end_harvest(run, RunOutcome::complete, 0);
    fs::create_directories(dir.path() / "pictures" / "2024");
    test::write_bytes(dir.path() / "pictures" / "2024" / "one.jpg", "jpg");
    // Marks the picture of one item as saved. The row is tied to the item by the picture's URL,
    // and its path is relative to the account directory, where the file was just written.
    archive.database().exec(
        "INSERT INTO picture(url, status, local_path) "
        "VALUES ('http://img.test/1/m/a.jpg', 'saved', 'pictures/2024/one.jpg')");
  }
  Archive archive(dir.archive(), ArchiveAccess::read);
  const auto index = write_offline_site(archive, test::store_endpoints(), log);
  ASSERT_TRUE(index);
  const Written w = read_site(dir.path());
  EXPECT_EQ(w.manifest["uin"], "10001");
  ASSERT_EQ(w.items.size(), 3u);
  EXPECT_EQ(w.items[0][5], "条目 0\n第二行");
  // Item 0 has a picture too, but no row says it was saved, so its slot stays empty while item 1
  // gets the local path.
  EXPECT_EQ(w.items[0][6], json::array({""}));
  EXPECT_EQ(w.items[1][6], json::array({"pictures/2024/one.jpg"}));
  EXPECT_EQ(w.manifest["people"].size(), 1u);
  EXPECT_EQ(w.all_text.find("img.test"), std::string::npos);
}

TEST(OfflineSite, AFailedWriteIsLoggedAndLeavesNoIndex) {
  ScratchDir dir;
  StatusLog log;
  std::vector<std::string> lines;
  log.add_sink([&](const LogEntry& entry) { lines.push_back(entry.message); });
  { Archive archive(dir.archive(), ArchiveAccess::write); }
  // A regular file named "site" makes it impossible to create the directory of that name, which
  // forces the write to fail.
  test::write_bytes(dir.path() / "site", "a file where the directory belongs");
  Archive archive(dir.archive(), ArchiveAccess::read);
  // This overload reports the failure through its result and the log instead of letting an
  // exception out.
  EXPECT_FALSE(write_offline_site(archive, test::store_endpoints(), log));
  EXPECT_FALSE(fs::exists(dir.path() / "index.html"));
  // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("离线存档写入失败"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
