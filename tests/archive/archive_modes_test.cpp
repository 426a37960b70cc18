// SPDX-License-Identifier: GPL-3.0-or-later
// The archive command's harvest modes against the simulator, in-process:
// the first harvest, updates of a feed that grew, full harvests that find
// deleted items, resumes after throttling, unusable archive files and the
// offline exports.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "export/atomic_file.hpp"
#include "export/output_dir.hpp"
#include "store/archive.hpp"
#include "sync/module_registry.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/archive_command.hpp"
#include "support/fake_module.hpp"
#include "support/files.hpp"
#include "support/sqlite_check.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::CommandOutput;
using test::integrity_of;
using test::read_file;
using namespace std::chrono_literals;

class ArchiveModes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ =
        fs::temp_directory_path() / ("tessaly-modes-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static sim::SimulatorOptions options(std::size_t size = 250) {
    sim::SimulatorOptions o;
    o.feed.size = size;
    o.feed.flavour = sim::FeedFlavour::demo;
    o.scan = sim::ScanOutcome::confirm;
    o.scan_after_polls = 1;
    o.pictures.distinct_images = 4;  // the pictures are downloaded after each harvest
    return o;
  }

  void start(sim::SimulatorOptions o) {
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(o));
    simulator_->start();
    endpoints_file_ = dir_ / "endpoints.json";
    std::ofstream(endpoints_file_, std::ios::binary) << endpoints_to_json(simulator_->endpoints());
  }

  CommandOutput run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--endpoints", endpoints_file_.string()});
    RunOptions base;
    base.working_dir = dir_;
    base.timeouts.poll_interval = 5ms;
    base.timeouts.retry_backoff = {1ms, 2ms, 3ms};
    base.timeouts.module_pace = 0ms;
    return test::run_archive(args, base);
  }

  fs::path base_dir() const {
    UserDirOptions o;
    o.working_dir = dir_;
    return base_directory(o);
  }
  fs::path user_dir() const { return base_dir() / simulator_->options().uin; }
  fs::path archive_file() const { return Archive::file_in(user_dir()); }

  // The page requests (not the count probes) since the last clear.
  std::vector<long long> page_offsets() const {
    std::vector<long long> offsets;
    for (const auto& r : simulator_->requests()) {
      if (r.query_value("count") == "100") offsets.push_back(std::stoll(*r.query_value("offset")));
    }
    return offsets;
  }
  std::size_t probes() const {
    std::size_t n = 0;
    for (const auto& r : simulator_->requests()) n += r.query_value("count") == "10";
    return n;
  }

  // The list exports, by file name (not the offline archive, whose data
  // files are named by the time of writing).
  std::map<std::string, std::string> exports() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(user_dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("archive.sqlite", 0) == 0 || !entry.is_regular_file()) continue;
      files[name] = read_file(entry.path());
    }
    return files;
  }

  fs::path dir_;
  fs::path endpoints_file_;
  std::unique_ptr<sim::ZoneSimulator> simulator_;
};

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Also for a feed whose later copy of a repeated text is the newer one (the
// cleanup keeps the copy that the feed's order decides), and for one whose
// texts hold NULs.
TEST_F(ArchiveModes, FirstHarvestExportsEqualThoseOfTheInMemoryHarvest) {
  struct Case {
    const char* name;
    bool out_of_order_repeats;
    bool nul_in_text;
  } cases[] = {{"the demo feed", false, false},
               {"repeated texts, the later copy newer", true, false},
               {"texts with NULs", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (simulator_) simulator_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_);
    auto o = options();
    o.feed.out_of_order_repeats = c.out_of_order_repeats;
    o.feed.nul_in_text = c.nul_in_text;
    start(o);
    // An archive that is no database: the harvest runs in memory only.
    fs::create_directories(user_dir());
    std::ofstream(archive_file(), std::ios::binary) << "not an archive";
    const CommandOutput in_memory = run({"--formats", "json,md,html", "--modules", "feed"});
    ASSERT_EQ(in_memory.code, to_int(ExitCode::archive_not_updated)) << in_memory.err;
    EXPECT_EQ(read_file(archive_file()), "not an archive");
    const auto expected = exports();
    ASSERT_EQ(expected.size(), 14u);

    fs::remove(archive_file());
    const CommandOutput archived = run({"--formats", "json,md,html", "--no-site", "--modules", "feed"});
    ASSERT_EQ(archived.code, 0) << archived.err;
    EXPECT_EQ(archived.out, in_memory.out);
    EXPECT_FALSE(fs::exists(user_dir() / "index.html"));
    const auto actual = exports();
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, content] : expected) {
      EXPECT_TRUE(actual.at(name) == content) << name << " differs";
    }
    EXPECT_EQ(Archive(archive_file(), ArchiveAccess::read).item_count(), 250);
  }
}

TEST_F(ArchiveModes, UpdateOfAnUnchangedFeedCostsOnePageRequest) {
  start(options());
  ASSERT_EQ(run().code, 0);
  const auto first = exports();
  simulator_->clear_requests();
  const CommandOutput second = run();
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(page_offsets(), std::vector<long long>{0});
  EXPECT_EQ(probes(), 0u);
  EXPECT_EQ(exports().at("123456789_说说列表_data.json"), first.at("123456789_说说列表_data.json"));
}

TEST_F(ArchiveModes, UpdateOfAGrownFeedReadsOnlyTheNewPagesAndKeepsTheOldItems) {
  auto o = options();
  o.changes.grow = 150;
  start(o);
  ASSERT_EQ(run().code, 0);
  simulator_->clear_requests();
  const CommandOutput second = run();
  ASSERT_EQ(second.code, 0) << second.err;
  // 150 new items: page 0 all new, page 1 half, page 2 nothing new.
  EXPECT_EQ(page_offsets(), (std::vector<long long>{0, 100, 200}));
  EXPECT_EQ(probes(), 0u);
  Archive archive(archive_file(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 400);
  EXPECT_EQ(archive.last_harvest()->new_items, 150);
  EXPECT_NE(second.err.find("更新完成，新增 150 条消息"), std::string::npos);
}

TEST_F(ArchiveModes, FullHarvestKeepsDeletedItemsAndMarksThem) {
  auto o = options();
  o.changes.remove = 20;
  start(o);
  ASSERT_EQ(run().code, 0);
  const CommandOutput full = run({"--full", "--formats", "json"});
  ASSERT_EQ(full.code, 0) << full.err;
  EXPECT_GT(probes(), 0u);
  Archive archive(archive_file(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 250);
  const ArchiveFeed feed = archive.load_feed(simulator_->endpoints());
  EXPECT_EQ(feed.gone.size(), 20u);
}

TEST_F(ArchiveModes, ThrottledHarvestIsResumedWithoutRereadingStoredPages) {
  auto o = options(450);
  o.throttling = sim::Throttling{200, std::nullopt};
  start(o);
  const CommandOutput first = run();
  EXPECT_NE(first.code, 0);
  simulator_->set_throttling(std::nullopt);
  simulator_->clear_requests();
  const CommandOutput second = run();
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.err.find("继续上次未完成的获取"), std::string::npos);
  // The top page again (it joins the stored stretch 0..199), then half a
  // page above that stretch's end (finding its last item again) and on.
  EXPECT_EQ(page_offsets(), (std::vector<long long>{0, 149, 249, 349, 449}));
  EXPECT_EQ(probes(), 0u);
  Archive archive(archive_file(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 450);
  EXPECT_FALSE(archive.open_cycle().has_value());
  EXPECT_EQ(integrity_of(archive_file()), "ok");
}

// A first harvest that meets a page that stays throttled stops at that page:
// no later page is asked for (each refusal deepens the throttling), the pages
// before it are kept, and the next run goes on from there.
TEST_F(ArchiveModes, PersistentThrottlingStopsAFirstHarvestAtTheRefusedPage) {
  auto o = options(650);
  o.throttling = sim::Throttling{300, std::nullopt};
  start(o);
  const CommandOutput busy = run({"--formats", "json"});
  EXPECT_EQ(busy.code, to_int(ExitCode::service_busy)) << busy.err;
  EXPECT_NE(busy.err.find("服务繁忙，进度已保存，请稍后继续"), std::string::npos) << busy.err;
  const std::vector<long long> asked = page_offsets();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(*std::max_element(asked.begin(), asked.end()), 300)
      << "a page after the refused one was asked for";
  {
    Archive archive(archive_file(), ArchiveAccess::read);
    EXPECT_EQ(archive.item_count(), 300);
    EXPECT_TRUE(archive.open_cycle().has_value());
  }

  simulator_->set_throttling(std::nullopt);
  simulator_->clear_requests();
  const CommandOutput again = run({"--formats", "json"});
  ASSERT_EQ(again.code, 0) << again.err;
  // The top page joins the stored stretch; then on from half a page above
  // the refused page.
  EXPECT_EQ(page_offsets(), (std::vector<long long>{0, 249, 349, 449, 549, 649}));
  Archive archive(archive_file(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 650);
  EXPECT_FALSE(archive.open_cycle().has_value());
}

// --max-items bounds one run; the next goes on where it stopped.
TEST_F(ArchiveModes, ItemLimitStopsAHarvestWithItsProgressKept) {
  start(options(650));
  const CommandOutput limited = run({"--formats", "json", "--max-items", "250"});
  EXPECT_EQ(limited.code, to_int(ExitCode::pages_lost)) << limited.err;
  EXPECT_NE(limited.err.find("达到单次获取的上限"), std::string::npos) << limited.err;
  EXPECT_NE(limited.err.find("--max-items"), std::string::npos) << limited.err;
  EXPECT_LE(page_offsets().size(), 3u + 2u);  // three pages and those read ahead
  {
    Archive archive(archive_file(), ArchiveAccess::read);
    EXPECT_EQ(archive.item_count(), 300);
    EXPECT_TRUE(archive.open_cycle().has_value());
  }
  const CommandOutput again = run({"--formats", "json"});
  ASSERT_EQ(again.code, 0) << again.err;
  Archive archive(archive_file(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 650);
  EXPECT_FALSE(archive.open_cycle().has_value());
}

TEST_F(ArchiveModes, ThrottlingThatPersistsStopsAnUpdateWithItsProgressSaved) {
  auto o = options();
  o.changes.grow = 300;
  o.changes.logins = 1;
  start(o);
  ASSERT_EQ(run().code, 0);
  simulator_->set_throttling(sim::Throttling{100, std::nullopt});
  const CommandOutput busy = run({"--formats", "json"});
  EXPECT_EQ(busy.code, to_int(ExitCode::service_busy)) << busy.err;
  EXPECT_NE(busy.err.find("服务繁忙，进度已保存，请稍后继续"), std::string::npos);
  EXPECT_EQ(Archive(archive_file(), ArchiveAccess::read).item_count(), 350);

  // The next update reads on past what the stopped one stored.
  simulator_->set_throttling(std::nullopt);
  simulator_->clear_requests();
  const CommandOutput again = run({"--formats", "json"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(page_offsets(), (std::vector<long long>{0, 100, 200, 300}));
  EXPECT_EQ(Archive(archive_file(), ArchiveAccess::read).item_count(), 550);
}

TEST_F(ArchiveModes, WaitOutlastsThrottlingThatEnds) {
  auto o = options();
  o.throttling = sim::Throttling{100, 300ms};
  start(o);
  const CommandOutput result = run({"--wait", "1"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(Archive(archive_file(), ArchiveAccess::read).item_count(), 250);
}

TEST_F(ArchiveModes, OfflineExportsTheArchiveWithoutAnyRequest) {
  start(options());
  ASSERT_EQ(run({"--formats", "json,md"}).code, 0);
  const auto online = exports();
  for (const auto& entry : fs::directory_iterator(user_dir())) {
    if (entry.path().filename().string().rfind("archive.sqlite", 0) != 0) fs::remove_all(entry.path());
  }
  simulator_->clear_requests();
  const CommandOutput offline = run({"--offline", "--formats", "json,md"});
  ASSERT_EQ(offline.code, 0) << offline.err;
  EXPECT_TRUE(simulator_->requests().empty());
  EXPECT_EQ(exports(), online);
  EXPECT_TRUE(fs::is_regular_file(user_dir() / "index.html"));
  EXPECT_NE(offline.out.find("index.html"), std::string::npos);

  // A second archive: --account is needed, and both are listed without it.
  fs::create_directories(base_dir() / "987654321");
  fs::copy_file(archive_file(), Archive::file_in(base_dir() / "987654321"));
  const CommandOutput several = run({"--offline"});
  EXPECT_EQ(several.code, 2);
  EXPECT_NE(several.err.find("987654321"), std::string::npos);
  EXPECT_EQ(count_of(several.err, "250 条"), 2u);
  EXPECT_EQ(run({"--offline", "--account", "123456789", "--formats", "json"}).code, 0);
  EXPECT_EQ(run({"--offline", "--account", "555"}).code, 2);
}

// Each unusable file is left exactly as it was; the harvest still exports.
TEST_F(ArchiveModes, UnusableArchiveFilesAreNeverTouched) {
  start(options(120));
  ASSERT_EQ(run({"--formats", "json"}).code, 0);
  const std::string good = read_file(archive_file());

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string newer;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive_file().string().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version=9999;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    newer = read_file(archive_file());
  }
  const std::vector<Case> cases = {
      {"not sqlite", std::string(4096, 'x')},
      {"truncated", good.substr(0, good.size() / 3)},
      {"newer version", newer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* extra : {"-wal", "-shm"}) fs::remove(archive_file().string() + extra);
    std::ofstream(archive_file(), std::ios::binary | std::ios::trunc) << c.bytes;
    const CommandOutput result = run({"--formats", "json"});
    EXPECT_EQ(result.code, to_int(ExitCode::archive_not_updated)) << result.err;
    EXPECT_NE(result.err.find("存档未更新"), std::string::npos);
    // The other modules keep nothing outside the archive: said, not skipped silently.
    EXPECT_NE(result.err.find("只存入存档：存档不可用，本次没有获取"), std::string::npos) << result.err;
    EXPECT_TRUE(read_file(archive_file()) == c.bytes);
    EXPECT_NE(result.out.find("说说列表_data.json"), std::string::npos);
  }
}

// A second kind of content plugs in with one registration: the terminal's
// run reads it after the feed, into its own table; without the registration
// it is left out.
TEST_F(ArchiveModes, RegisteredModuleIsReadAfterTheFeed) {
  start(options(120));
  test::FakeNotesServer notes({"第一条笔记", "第二条笔记"});
  {
    const ModuleRegistration added{notes.factory()};
    const CommandOutput result = run({"--formats", "json"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(notes.requests(), 1);
    EXPECT_EQ(test::stored_notes(user_dir()), (std::vector<std::string>{"第一条笔记", "第二条笔记"}));
    EXPECT_NE(result.err.find(test::notes_stored_line(2)), std::string::npos) << result.err;
  }
  ASSERT_EQ(run({"--formats", "json"}).code, 0);
  EXPECT_EQ(notes.requests(), 1);
}

}  // namespace
}  // namespace tessaly::archive
