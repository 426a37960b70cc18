// SPDX-License-Identifier: GPL-3.0-or-later
// The archive command end to end, in-process, against the local simulator:
// the QR login, the harvest with its faults, the exports and the exit codes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "archive/terminal_qr.hpp"
#include "export/atomic_file.hpp"
#include "export/exporters.hpp"
#include "export/output_dir.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "service/qr_login.hpp"
#include "support/hostile_feed.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::CommandOutput;
using test::lines_of;
using test::read_file;
using test::unzip_member;
using namespace std::chrono_literals;

// Counts matches that don't overlap, because the search resumes behind each match: "aa" is found
// twice in "aaaa". The needle must not be empty, or the position would never advance.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Equal texts, or a short account of where they first differ (the files
// are too long to print whole).
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Shows up to 40 bytes of common text before the difference: at byte 100 the excerpts start at
  // 60 and cover bytes 60 to 179. If one text is the beginning of the other, the loop stops at the
  // shorter size, so the start stays within both and substr() can't throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte " << at
         << "\n  actual:   ..." << actual.substr(from, 120) << "\n  expected: ..."
         << expected.substr(from, 120);
}

// What a correct harvest of the simulator's feed gives, built from the feed
// generator's own account of every item (not by parsing its pages), then
// cleaned up as the harvest does. Items of `lost_pages` are left out.
ContentState expected_state(const sim::ZoneSimulator& simulator, const std::set<long long>& lost_pages = {}) {
  // Only friends, all_messages and now_login_user are filled in by hand. The other lists stay
  // empty until clean_content() at the end sorts the messages into them, so that call has to come
  // last.
  const Endpoints endpoints = simulator.endpoints();
  ContentState state;
  const auto& items = simulator.feed().items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Integer division gives the page of an item, at 100 items a page. With lost_pages {1} and 250
    // items, items 100 to 199 are skipped and 150 remain.
    if (lost_pages.count(static_cast<long long>(i) / 100)) continue;
    const sim::GeneratedItem& item = items[i];
    // An item without an author keeps its place as a message with a null user, but adds nobody to
    // the friends.
    UserPtr user = item.has_author ? make_user(endpoints, item.expected_uin, item.author_name) : nullptr;
    // Added once for each item with an author, so a user who wrote several items is in the list
    // several times before clean_content() runs.
    if (user) state.friends.push_back(user);
    auto message = std::make_shared<Message>();
    message->user = user;
    message->type = item.state;
    if (item.comment_text)
      message->comment = std::make_shared<Comment>(Comment{user, std::nullopt, item.comment_text});
    if (item.has_time_and_text) {
      message->time = item.time;
      message->content = item.expected_content;
    }
    message->images = item.expected_image;
    state.all_messages.push_back(message);
  }
  state.now_login_user = make_user(endpoints, simulator.options().uin, simulator.options().nick);
  // clean_content() needs a log to write to; its entries are not checked here.
  StatusLog log;
  clean_content(state, log);
  return state;
}

// Exactly one of the two pointers is set: users for the friends list, messages for the other four.
// They point into a ContentState, which has to outlive the ListCase.
struct ListCase {
  const char* title;
  const std::vector<MessagePtr>* messages;
  const std::vector<UserPtr>* users;
};

// The order counts: expect_exports() builds the expected stdout from it. The result must not be
// kept longer than the state passed in, since it holds pointers to that state's lists.
std::vector<ListCase> lists_of(const ContentState& state) {
  return {{"说说列表", &state.user_says, nullptr},
          {"留言列表", &state.leaves, nullptr},
          {"好友列表", nullptr, &state.friends},
          {"转发列表", &state.forward, nullptr},
          {"其他列表", &state.other, nullptr}};
}

// SetUp() only makes the directory. A test calls start() itself, so that it can choose the options
// first, and after that run(), user_dir() and file_name() can be used. Files that should stand in
// the way of an export are placed between start() and run().
class ArchiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("tessaly-archive-run-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The simulator is stopped before its directory goes. The error_code overload of remove_all()
    // keeps a failed deletion from throwing out of the teardown.
    if (simulator_) simulator_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static sim::SimulatorOptions default_options() {
    sim::SimulatorOptions options;
    // 250 items make three feed pages, at offsets 0, 100 and 200, the last with 50 items. The
    // tests on faults and lost pages count on this.
    options.feed.size = 250;
    options.feed.flavour = sim::FeedFlavour::demo;
    options.scan = sim::ScanOutcome::confirm;
    options.scan_after_polls = 3;
    options.pictures.distinct_images = 4;  // the pictures are downloaded after each harvest
    return options;
  }

  void start(sim::SimulatorOptions options = default_options()) {
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(options));
    simulator_->start();
    endpoints_file_ = dir_ / "endpoints.json";
    std::ofstream(endpoints_file_, std::ios::binary) << endpoints_to_json(simulator_->endpoints());
  }

  RunOptions run_options() const {
    RunOptions options;
    options.working_dir = dir_;
    options.timeouts.poll_interval = 5ms;
    // Three waits allow three retries, so a page is requested at most four times before it counts
    // as lost.
    options.timeouts.retry_backoff = {1ms, 2ms, 3ms};
    options.timeouts.module_pace = 0ms;
    options.modules = {"feed"};  // the feed's lists and exit statuses; the 说说 have archive_posts_test
    return options;
  }

  // Without a flag the run can't be interrupted by the test. With one, the flag belongs to the
  // caller and has to live until the run returns.
  CommandOutput run(std::vector<std::string> args = {}, const std::atomic<bool>* interrupted = nullptr) {
    args.insert(args.begin(), {"--endpoints", endpoints_file_.string()});
    return test::run_archive(args, run_options(), interrupted);
  }

  // Works out the path without creating it, so tests can use it to check that the directory is
  // absent or to put something in its place.
  fs::path user_dir() const {
    UserDirOptions options;
    options.working_dir = dir_;
    return base_directory(options) / simulator_->options().uin;
  }

  // Returns UTF-8 text, the form in which stdout names the files; path_from_utf8() turns it into a
  // path for file access.
  std::string file_name(const std::string& title, const std::string& extension) const {
    return export_file_name(path_to_utf8(user_dir()), simulator_->options().uin, title, extension);
  }

  // Every file of every list holds exactly what the exporters make of the
  // expected list; stdout names exactly those files, in order, and then the
  // offline archive written from the archive.
  void expect_exports(const CommandOutput& result, const ContentState& expected,
                      const std::set<std::string>& extensions = {"json", "md", "xlsx", "html"}) {
    const Endpoints endpoints = simulator_->endpoints();
    // Collects the names in the order of the loops, list by list and then json, md, xlsx, html, to
    // be compared with stdout as a whole at the end.
    std::vector<std::string> written;
    for (const ListCase& list : lists_of(expected)) {
      SCOPED_TRACE(list.title);
      for (const char* extension : {"json", "md", "xlsx", "html"}) {
        const std::string name = file_name(list.title, extension);
        const fs::path file = path_from_utf8(name);
        // The friends list has no HTML file. With every format chosen that makes 5 x 4 - 1 = 19
        // list files, and index.html is the twentieth line on stdout.
        const bool wanted = extensions.count(extension) && !(list.users && std::string(extension) == "html");
        // Checked in both directions: a format that was not asked for must leave no file behind.
        EXPECT_EQ(fs::exists(file), wanted) << name;
        if (!wanted) continue;
        written.push_back(name);
        const std::string content = read_file(file);
        const std::string ext = extension;
        std::string text;
        std::size_t records = list.messages ? list.messages->size() : list.users->size();
        if (ext == "json") text = list.messages ? json_text(*list.messages) : json_text(*list.users);
        if (ext == "md") {
          text = list.messages ? markdown_text(*list.messages, list.title)
                               : markdown_text(*list.users, list.title);
        }
        // messages can't be null here, as the friends list was already skipped for html above.
        if (ext == "html") text = html_text(*list.messages, endpoints);
        if (ext == "xlsx") {
          // A workbook is a zip archive, so its bytes are not compared with a text; its signature
          // and its number of rows are checked instead. The assertion leaves only this helper, and
          // the calling test goes on.
          ASSERT_EQ(content.rfind("PK\x03\x04", 0), 0u) << "not a zip file";
          const std::string sheet = unzip_member(file, "xl/worksheets/sheet1.xml");
          const std::size_t columns =
              list.messages ? excel_columns(*list.messages).size() : excel_columns(*list.users).size();
          // One row for each record, plus a header row if there are columns: 12 records with
          // columns give 13 rows, and a list without records or columns gives none.
          EXPECT_EQ(count_of(sheet, "<row "), records + (columns ? 1 : 0));
        } else {
          // The exporters' text is first brought to the line breaks the files are written with, so
          // the comparison also holds where those are CRLF.
          EXPECT_TRUE(same_text(content, native_line_breaks(text, kTextFilesUseCrlf))) << name;
        }
      }
    }
    const fs::path site = user_dir() / "index.html";
    EXPECT_TRUE(fs::is_regular_file(site));
    written.push_back(path_to_utf8(site));
    EXPECT_EQ(lines_of(result.out), written);
  }

  fs::path dir_;
  fs::path endpoints_file_;
  std::unique_ptr<sim::ZoneSimulator> simulator_;
};

TEST_F(ArchiveRun, FullRunExportsTheFiveListsInEveryFormat) {
  start();
  // The day is read before and after the run. If midnight passed in between, the test is skipped
  // before any text is compared, rather than failing by chance.
  const auto day = std::chrono::floor<std::chrono::days>(local_now());
  const CommandOutput result = run();
  if (std::chrono::floor<std::chrono::days>(local_now()) != day)
    GTEST_SKIP() << "the date changed during the run";
  ASSERT_EQ(result.code, 0) << result.err;

  const ContentState expected = expected_state(*simulator_);
  // With an empty list, the comparison of its files would prove little, so the generated feed has
  // to supply all four kinds.
  ASSERT_FALSE(expected.user_says.empty());
  ASSERT_FALSE(expected.leaves.empty());
  ASSERT_FALSE(expected.forward.empty());
  ASSERT_FALSE(expected.other.empty());
  expect_exports(result, expected);

  // The QR image is kept in the working directory and drawn on stderr
  // (plain glyphs, since stderr is no terminal here) after the same content.
  const std::string png = read_file(dir_ / "qr.png");
  // The content is read back from the saved picture and encoded again. That way the test needs no
  // fixed QR text and still proves that the file and the drawing carry the same code.
  const auto image = decode_png(png);
  ASSERT_TRUE(image.has_value());
  const auto content = read_qr_content(*image);
  ASSERT_TRUE(content.has_value());
  EXPECT_NE(result.err.find(render_qr(encode_qr(*content), QrStyle::plain)), std::string::npos);
  EXPECT_NE(result.err.find("qr.png"), std::string::npos);

  // Each status text once, in order, in the status line format.
  const std::vector<std::string> statuses = {"二维码状态：等待扫描", "二维码状态：未失效",
                                             "二维码状态：认证中", "二维码状态：已登录"};
  // count_of() proves that a status appears once; the search that starts at the previous hit
  // proves the order.
  std::size_t at = 0;
  for (const auto& status : statuses) {
    EXPECT_EQ(count_of(result.err, "] - [INFO] " + status + "\n"), 1u) << status;
    const auto found = result.err.find(status, at);
    ASSERT_NE(found, std::string::npos) << status;
    at = found;
  }
  EXPECT_NE(result.err.find("] - [SUCCESS] " + welcome_line(simulator_->uin_cookie()) + "\n"),
            std::string::npos);
  EXPECT_NE(result.err.find("] - [SUCCESS] 用户目录创建成功: " + path_to_utf8(user_dir())),
            std::string::npos);
  // This line counts pages from zero, so the last of three pages is 2 of 2, while the progress
  // line checked below counts from one and says 3/3.
  EXPECT_NE(result.err.find("] - [INFO] 当前进度：100.0%  第 2 页/共 2 页\n"), std::string::npos);
  EXPECT_NE(result.err.find("] - [SUCCESS] 获取成功！\n"), std::string::npos);
  EXPECT_NE(result.err.find("page 3/3  100.0%  250 items"), std::string::npos);
  // Cookie values never reach the output.
  EXPECT_EQ(result.err.find(simulator_->p_skey()), std::string::npos);
  EXPECT_EQ(result.out.find(simulator_->p_skey()), std::string::npos);
}

TEST_F(ArchiveRun, ChosenFormatsOnly) {
  start();
  // The formats are given as html,md, yet stdout is expected to name md before html: the order on
  // the command line doesn't change the order of the files.
  const CommandOutput result = run({"--formats", "html,md"});
  ASSERT_EQ(result.code, 0) << result.err;
  expect_exports(result, expected_state(*simulator_), {"md", "html"});
}

TEST_F(ArchiveRun, RefusedOrExpiredCodeExportsNothing) {
  struct Case {
    sim::ScanOutcome scan;
    const char* status;
    const char* says;
  };
  const Case cases[] = {{sim::ScanOutcome::refuse, "二维码状态：已拒绝", "refused on the phone"},
                        {sim::ScanOutcome::expire, "二维码状态：已失效", "expired"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto options = default_options();
    options.scan = c.scan;
    start(options);
    const CommandOutput result = run();
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("] - [INFO] " + std::string(c.status) + "\n"), std::string::npos) << result.err;
    const auto last = lines_of(result.err).back();
    // rfind() with position 0 tests whether the line begins with the program's name.
    EXPECT_EQ(last.rfind("tessaly-archive: ", 0), 0u) << last;
    EXPECT_NE(last.find(c.says), std::string::npos) << last;
    EXPECT_NE(last.find("nothing was exported"), std::string::npos) << last;
    // The account's directory must not appear before a login has succeeded, and no feed page may
    // have been requested either.
    EXPECT_FALSE(fs::exists(user_dir()));
    EXPECT_EQ(simulator_->feeds_request_count(), 0u);
    simulator_->stop();
  }
}

TEST_F(ArchiveRun, LoginFailureAfterTheScan) {
  auto options = default_options();
  // The answer is well formed and its code is 0, so only the missing name can make the login fail.
  // The status is 4 here, apart from the 3 of a refused or expired code.
  options.vip_body = "_Callback({\"code\":0,\"data\":{}});";  // no nickname
  start(options);
  const CommandOutput result = run();
  EXPECT_EQ(result.code, 4);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("] - [ERROR] 登录过程问题："), std::string::npos) << result.err;
  EXPECT_NE(lines_of(result.err).back().find("the login failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(user_dir()));
  EXPECT_EQ(simulator_->feeds_request_count(), 0u);
}

TEST_F(ArchiveRun, PassingPageFaultsAreRetriedAndEveryItemArrives) {
  auto options = default_options();
  // The key is the offset of the page and the second value is how many times it fails. One, two
  // and three failures are used, and three is the most that the three retries can make up for.
  options.faults[0] = {sim::FaultKind::throttle, 1, 100};
  options.faults[100] = {sim::FaultKind::server_error, 2, 100};
  options.faults[200] = {sim::FaultKind::empty_body, 3, 100};
  start(options);
  const CommandOutput result = run();
  ASSERT_EQ(result.code, 0) << result.err;
  expect_exports(result, expected_state(*simulator_));
  EXPECT_NE(result.err.find("] - [SUCCESS] 获取成功！\n"), std::string::npos);

  std::map<std::string, int> page_requests;
  for (const auto& request : simulator_->requests_to("/proxy/domain/")) {
    // Only requests for full pages of 100 are tallied; those with another count would distort the
    // number of attempts.
    if (request.query_value("count") == "100") ++page_requests[request.query_value("offset").value_or("")];
  }
  // Each page takes its failures plus the one request that succeeds: 1 + 1, 2 + 1 and 3 + 1.
  EXPECT_EQ(page_requests["0"], 2);
  EXPECT_EQ(page_requests["100"], 3);
  EXPECT_EQ(page_requests["200"], 4);
}

TEST_F(ArchiveRun, PageThatNeverRecoversIsCountedAsLost) {
  auto options = default_options();
  // With -1 the fault doesn't wear off, so page 1, at offset 100, uses up its retries. The
  // remaining pages must still be fetched, which leaves 150 of the 250 items.
  options.faults[100] = {sim::FaultKind::server_error, -1, 100};
  start(options);
  const CommandOutput result = run();
  EXPECT_EQ(result.code, 5);
  // The files are written all the same, from the pages that were read.
  expect_exports(result, expected_state(*simulator_, {1}));
  EXPECT_NE(result.err.find("] - [ERROR] 处理消息时发生错误: "), std::string::npos);
  EXPECT_NE(result.err.find("] - [ERROR] 获取完成，但有 1 页获取失败\n"), std::string::npos);
  EXPECT_EQ(lines_of(result.err).back(),
            "tessaly-archive: 1 of 3 feed pages were lost; the files hold what was read");
  // Each wait before a retry says what failed and how long it waits.
  EXPECT_NE(result.err.find("] - [WARNING] 第 1 页获取失败，1 秒后重试（第 1/3 次）："), std::string::npos);
}

// The session ends midway: the harvest stops at once, the files hold what
// was read, and the exit status says the login expired.
TEST_F(ArchiveRun, ExpiredLoginEndsWithItsOwnStatusAndTheFilesOfWhatWasRead) {
  // start() comes first because it writes the endpoints file that is replaced below. The login
  // still runs against the simulator; only profile_host is pointed at the other feed.
  start();
  test::HostileFeed feed(250);
  // The first page, at offset 0, is still answered, which gives the 100 items named in the message
  // checked below.
  feed.modes[100] = test::PageMode::expired;
  feed.start();
  Endpoints endpoints = simulator_->endpoints();
  endpoints.profile_host = feed.endpoints().profile_host;
  std::ofstream(endpoints_file_, std::ios::binary | std::ios::trunc) << endpoints_to_json(endpoints);

  const CommandOutput result = run();
  EXPECT_EQ(result.code, 7);
  EXPECT_NE(result.err.find("] - [ERROR] 登录已失效，已停止获取；已获取的 100 条内容已保留"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("获取成功"), std::string::npos);
  EXPECT_EQ(lines_of(result.err).back(),
            "tessaly-archive: the login expired during the harvest; the files hold what was read");
  EXPECT_TRUE(fs::exists(fs::u8path(file_name("说说列表", "json"))));
}

TEST_F(ArchiveRun, UnwritableOutputIsAnExportFailure) {
  start();
  // A plain file where the account directory should be.
  std::ofstream(user_dir()) << "in the way";
  const CommandOutput result = run();
  // The blocked directory is noticed before the harvest begins, which is why the simulator must
  // have seen no feed request.
  EXPECT_EQ(result.code, 6);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(lines_of(result.err).back().find("output directory"), std::string::npos) << result.err;
  EXPECT_EQ(simulator_->feeds_request_count(), 0u);
}

TEST_F(ArchiveRun, FileThatCannotBeWrittenIsAnExportFailure) {
  start();
  // A directory where the JSON file of the own posts should go.
  const fs::path blocked = path_from_utf8(file_name("说说列表", "json"));
  // A file can't be written over a directory, so just this one export fails. The run must neither
  // remove the directory nor give up on the files that follow.
  fs::create_directories(blocked);
  const CommandOutput result = run({"--formats", "json,md", "--no-site"});
  EXPECT_EQ(result.code, 6);
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(user_dir() / "index.html"));
  // The other files are written all the same, and only they are named.
  std::vector<std::string> expected_out;
  for (const char* title : {"说说列表", "留言列表", "好友列表", "转发列表", "其他列表"}) {
    for (const char* extension : {"json", "md"}) {
      const std::string name = file_name(title, extension);
      if (name == path_to_utf8(blocked)) continue;
      expected_out.push_back(name);
      EXPECT_TRUE(fs::is_regular_file(path_from_utf8(name))) << name;
    }
  }
  EXPECT_EQ(lines_of(result.out), expected_out);
  EXPECT_NE(result.err.find("] - [ERROR] "), std::string::npos);
  // Five lists in two formats make 10 files. --no-site keeps the offline archive out of that
  // total.
  EXPECT_EQ(lines_of(result.err).back(), "tessaly-archive: 1 of 10 files could not be written");
}

TEST_F(ArchiveRun, OfflineArchiveThatCannotBeWrittenIsAnExportFailure) {
  start();
  fs::create_directories(user_dir());
  // A plain file named "site" blocks the offline archive but none of the lists. Five Markdown
  // files and the archive make the total of 6 in the last message.
  std::ofstream(user_dir() / "site") << "in the way";
  const CommandOutput result = run({"--formats", "md"});
  EXPECT_EQ(result.code, 6);
  EXPECT_EQ(lines_of(result.out).size(), 5u);  // the lists only
  EXPECT_FALSE(fs::exists(user_dir() / "index.html"));
  EXPECT_NE(result.err.find("离线存档写入失败"), std::string::npos) << result.err;
  EXPECT_EQ(lines_of(result.err).back(), "tessaly-archive: 1 of 6 files could not be written");
}

// Runs where Ctrl-C arrives from another thread.
class ArchiveRunThreaded : public ArchiveRun {};

// Ctrl-C while a feed page hangs: the run ends promptly with the interrupted
// code, and the earlier export of the account is left as it was.
TEST_F(ArchiveRunThreaded, InterruptedHarvestKeepsEarlierFiles) {
  auto options = default_options();
  options.faults[100] = {sim::FaultKind::stall, -1, 100};
  // Longer than the 20 seconds allowed below, so a run that merely waited for the answer would
  // fail the test.
  options.stall = 30s;
  start(options);
  fs::create_directories(user_dir());
  const fs::path earlier = path_from_utf8(file_name("说说列表", "json"));
  std::ofstream(earlier, std::ios::binary) << "earlier complete export";

  // Atomic, because the flag is set from the simulator's request callback while the run reads it.
  std::atomic<bool> interrupted{false};
  simulator_->on_feeds_request([&](const sim::RecordedRequest& request) {
    // Set when the stalled page is requested, so the interrupt arrives while the run is waiting
    // for that answer and not before.
    if (request.query_value("offset") == "100" && request.query_value("count") == "100") interrupted = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const CommandOutput result = run({}, &interrupted);
  // Well before the stalled answer would have ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // 130 is the shell's usual status for a program ended by Ctrl-C: 128 plus signal number 2.
  EXPECT_EQ(result.code, 130);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(lines_of(result.err).back().find("interrupted"), std::string::npos);
  EXPECT_EQ(read_file(earlier), "earlier complete export");
  // Beside the archive (which keeps the pages read), only the earlier file.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(user_dir())) {
    // Matching by prefix also leaves out the files SQLite may keep beside the database, such as
    // archive.sqlite-wal.
    if (entry.path().filename().string().rfind("archive.sqlite", 0) != 0) files.push_back(entry.path());
  }
  EXPECT_EQ(files, std::vector<fs::path>{earlier});
}

TEST_F(ArchiveRunThreaded, InterruptWhileWaitingForTheScan) {
  auto options = default_options();
  options.scan = sim::ScanOutcome::no_marker;
  start(options);
  std::atomic<bool> interrupted{false};
  std::thread ctrl_c([&] {
    // Waits for three polls of the login, so that the interrupt hits a run already waiting for the
    // scan. The flag is set only if they arrive within 10 seconds.
    if (simulator_->wait_for_requests(3, 10s, "/ptqrlogin")) interrupted = true;
  });
  const CommandOutput result = run({}, &interrupted);
  // Joined before any check: the thread uses the local flag, and destroying a thread that is still
  // joinable would end the whole test program.
  ctrl_c.join();
  EXPECT_EQ(result.code, 130);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(user_dir()));
}

}  // namespace
}  // namespace tessaly::archive
