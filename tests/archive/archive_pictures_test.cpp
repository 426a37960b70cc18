// SPDX-License-Identifier: GPL-3.0-or-later
// The picture download that follows each harvest of the archive command,
// in-process against the simulator: every picture once in its best size,
// named and dated by its item, only what is missing on later runs, failures
// listed and retried, --no-exif, a full disk and Ctrl-C; then the avatars
// of the people met, saved once under avatars/ and fetched again when their
// file or their address changes.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "export/output_dir.hpp"
#include "store/archive.hpp"
#include "store/sqlite_db.hpp"
#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::CommandOutput;
using test::read_file;
using namespace std::chrono_literals;

struct PictureRow {
  std::string url, status, size, path, reason;
  std::int64_t attempts = 0;
};

// Passes writes to the disk; after `limit` of them it reports a full disk
// or cancels the run as Ctrl-C does.
class LimitedWriter : public PictureWriter {
 public:
  LimitedWriter(int limit, const CancelToken* interrupt) : limit_(limit), interrupt_(interrupt) {}
  std::optional<WriteError> write(const fs::path& final_path, std::string_view bytes,
                                  std::chrono::system_clock::time_point modified) override {
    if (writes_.fetch_add(1) >= limit_) {
      if (!interrupt_) return WriteError{true, "磁盘已满"};
      interrupt_->cancel();
    }
    return disk_.write(final_path, bytes, modified);
  }

 private:
  DiskPictureWriter disk_;
  std::atomic<int> writes_{0};
  int limit_;
  const CancelToken* interrupt_;
};

class ArchivePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ =
        fs::temp_directory_path() / ("tessaly-pics-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    sim::SimulatorOptions o;
    o.feed.size = 120;
    o.feed.flavour = sim::FeedFlavour::demo;
    o.scan = sim::ScanOutcome::confirm;
    o.scan_after_polls = 1;
    o.pictures.distinct_images = 4;
    simulator_ = std::make_unique<sim::ZoneSimulator>(o);
    simulator_->start();
    endpoints_file_ = dir_ / "endpoints.json";
    std::ofstream(endpoints_file_, std::ios::binary) << endpoints_to_json(simulator_->endpoints());
  }
  void TearDown() override {
    simulator_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  CommandOutput run(std::vector<std::string> args = {}, PictureWriter* writer = nullptr) {
    // The feed's pictures alone: the 说说 module's have tests of their own.
    args.insert(args.begin(),
                {"--endpoints", endpoints_file_.string(), "--formats", "json", "--modules", "feed"});
    RunOptions base;
    base.working_dir = dir_;
    base.timeouts.poll_interval = 5ms;
    base.timeouts.retry_backoff = {1ms, 2ms, 3ms};
    base.timeouts.module_pace = 0ms;
    base.picture_writer = writer;
    return test::run_archive(args, base);
  }

  fs::path user_dir() const {
    UserDirOptions o;
    o.working_dir = dir_;
    return base_directory(o) / simulator_->options().uin;
  }

  std::vector<PictureRow> rows() const {
    Archive archive(Archive::file_in(user_dir()), ArchiveAccess::read);
    sql::Statement q(
        archive.database(),
        // Recorded downloads in their order, then the addresses still waiting.
        "SELECT * FROM (SELECT url, status, coalesce(size_kept, ''), coalesce(local_path, ''), "
        "coalesce(reason, ''), attempts, id AS k FROM picture UNION ALL "
        "SELECT DISTINCT url, 'pending', '', '', '', 0, NULL FROM item_picture ip "
        "WHERE NOT EXISTS (SELECT 1 FROM picture p WHERE p.url = ip.url)) ORDER BY k IS NULL, k, url");
    std::vector<PictureRow> found;
    while (q.step()) found.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5)});
    return found;
  }

  void exec(const std::string& sql) const {
    Archive archive(Archive::file_in(user_dir()), ArchiveAccess::write);
    archive.database().exec(sql);
  }

  // Every file under pictures/, relative and '/'-separated.
  std::set<std::string> picture_files() const {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(user_dir() / "pictures", ec), end; !ec && it != end;
         it.increment(ec))
      if (it->is_regular_file()) files.insert(fs::relative(it->path(), user_dir()).generic_string());
    return files;
  }

  // uin -> avatar_path ("-" when none) of every person met.
  std::map<std::string, std::string> avatar_paths() const {
    Archive archive(Archive::file_in(user_dir()), ArchiveAccess::read);
    sql::Statement q(archive.database(), "SELECT uin, coalesce(avatar_path, '-') FROM person");
    std::map<std::string, std::string> found;
    while (q.step()) found.emplace(q.text(0), q.text(1));
    return found;
  }

  // The avatars are served from `host` from the next run on.
  void serve_avatars_from(const std::string& host) const {
    Endpoints endpoints = simulator_->endpoints();
    endpoints.avatar_host = host;
    std::ofstream(endpoints_file_, std::ios::binary | std::ios::trunc) << endpoints_to_json(endpoints);
  }

  std::size_t avatar_requests() const {
    std::size_t n = 0;
    for (const auto& r : simulator_->requests()) n += r.path == "/g";
    return n;
  }

  std::size_t picture_requests() const {
    std::size_t n = 0;
    for (const auto& r : simulator_->requests())
      n += r.path.rfind("/qzone_pic/", 0) == 0 || r.path.rfind("/psc/", 0) == 0;
    return n;
  }

  fs::path dir_;
  fs::path endpoints_file_;
  std::unique_ptr<sim::ZoneSimulator> simulator_;
};

// The size the simulator serves best for the picture of `url`.
std::string best_size(const sim::PictureSizes& sizes, const std::string& url) {
  static const std::regex id_pattern(R"((?:qzone_pic|psc)/\d+/(\d+))");
  std::smatch m;
  if (!std::regex_search(url, m, id_pattern)) return "?";
  const std::uint64_t id = std::stoull(m[1]);
  if (!sim::picture_missing(sizes, id, 'o')) return "o";
  if (!sim::picture_missing(sizes, id, 'b')) return "b";
  return "m";
}

TEST_F(ArchivePictures, EveryPictureIsSavedOnceInItsBestSizeNamedAndDatedByItsItem) {
  const CommandOutput result = run();
  ASSERT_EQ(result.code, 0) << result.err;
  const auto found = rows();
  std::set<std::string> urls;
  for (const auto& item : simulator_->feed().items) urls.insert(item.pictures.begin(), item.pictures.end());
  ASSERT_GT(found.size(), 20u);
  EXPECT_EQ(found.size(), urls.size());

  static const std::regex name(
      R"(pictures/(\d{4})/(\d{4})(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d)_[0-9a-f]{16}\.(jpg|png))");
  std::set<std::string> paths;
  for (const PictureRow& row : found) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(row.status, "saved");
    EXPECT_EQ(row.size, best_size(simulator_->options().pictures, row.url));
    EXPECT_EQ(row.attempts, 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row.path, m, name)) << row.path;
    EXPECT_EQ(m[1], m[2]);
    const DateTime named = make_datetime(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                                         std::stoi(m[6]), std::stoi(m[7]));
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(user_dir() / row.path));
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(modified), local_to_system(named));
    paths.insert(row.path);
  }
  // No temporary file is left, and every file is one of the archive's.
  EXPECT_EQ(picture_files(), paths);
  EXPECT_NE(result.err.find("已保存 " + std::to_string(found.size()) + "/" + std::to_string(found.size()) +
                            " 张图片"),
            std::string::npos);
}

TEST_F(ArchivePictures, LaterRunsFetchOnlyWhatIsMissingAndRetryFailures) {
  ASSERT_EQ(run().code, 0);
  const auto first = rows();
  simulator_->clear_requests();
  ASSERT_EQ(run().code, 0);
  EXPECT_EQ(picture_requests(), 0u);

  // One file removed by hand; two addresses that answer 404 in every size.
  fs::remove(user_dir() / first[0].path);
  exec(
      "UPDATE item_picture SET url = replace(url, '/qzone_pic/', '/missing/') WHERE url IN "
      "(SELECT url FROM picture WHERE url LIKE '%/qzone_pic/%' ORDER BY id DESC LIMIT 2)");
  simulator_->clear_requests();
  const CommandOutput result = run();
  EXPECT_EQ(result.code, 0) << result.err;  // a failed picture does not fail the run
  // Fetched again; when another picture has the same bytes, the row points
  // to that picture's file instead of writing a second copy.
  const PictureRow refetched = rows()[0];
  EXPECT_EQ(refetched.status, "saved");
  EXPECT_TRUE(fs::is_regular_file(user_dir() / refetched.path)) << refetched.path;
  std::size_t failed = 0;
  for (const PictureRow& row : rows()) {
    if (row.status != "failed") continue;
    ++failed;
    EXPECT_EQ(row.reason.empty(), false);
    EXPECT_NE(result.err.find("图片下载失败：" + row.url), std::string::npos) << result.err;
  }
  EXPECT_EQ(failed, 2u);
  EXPECT_NE(result.err.find("有 2 张图片下载失败"), std::string::npos);

  // Failed pictures are tried again on the next run, and counted.
  const auto before = rows();
  ASSERT_EQ(run().code, 0);
  const auto after = rows();
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i].attempts, before[i].attempts + (before[i].status == "failed"));
}

TEST_F(ArchivePictures, NoExifKeepsTheServedBytes) {
  const auto served_has_exif = [&](const PictureRow& row) {
    return read_file(user_dir() / row.path).find("Exif") != std::string::npos;
  };
  ASSERT_EQ(run().code, 0);
  std::size_t jpegs = 0;
  for (const PictureRow& row : rows()) {
    if (!row.path.ends_with(".jpg")) continue;
    EXPECT_TRUE(served_has_exif(row)) << row.path;
    ++jpegs;
  }
  ASSERT_GT(jpegs, 0u);

  fs::remove_all(user_dir() / "pictures");
  ASSERT_EQ(run({"--no-exif", "--connections", "1"}).code, 0);
  for (const PictureRow& row : rows()) {
    ASSERT_EQ(row.status, "saved");
    if (row.path.ends_with(".jpg")) {
      EXPECT_FALSE(served_has_exif(row)) << row.path;
    }
  }
}

TEST_F(ArchivePictures, FullDiskStopsCleanlyWithItsOwnStatus) {
  LimitedWriter writer(3, nullptr);
  const CommandOutput result = run({}, &writer);
  EXPECT_EQ(result.code, to_int(ExitCode::export_failed));
  EXPECT_NE(result.err.find("the disk is full"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("磁盘空间不足"), std::string::npos);
  // The exports were written before; the pictures written are recorded, no
  // other file stands under pictures/, the rest is still to be fetched.
  EXPECT_FALSE(result.out.empty());
  std::set<std::string> saved;
  for (const PictureRow& row : rows())
    if (row.status == "saved") saved.insert(row.path);
  EXPECT_EQ(saved.size(), 3u);
  EXPECT_EQ(picture_files(), saved);
  ASSERT_EQ(run().code, 0);
  for (const PictureRow& row : rows()) EXPECT_EQ(row.status, "saved");
}

TEST_F(ArchivePictures, CtrlCStopsTheDownloadAndKeepsWhatIsWhole) {
  // The signal handler's flag reaches the run as a cancelled token.
  CancelToken interrupt;
  LimitedWriter writer(5, &interrupt);
  RunOptions options;
  options.endpoints = simulator_->endpoints();
  options.formats = {ExportFormat::json};
  options.working_dir = dir_;
  options.timeouts.poll_interval = 5ms;
  options.picture_writer = &writer;
  options.modules = {"feed"};
  std::ostringstream out, err;
  Console console(err, false);
  EXPECT_EQ(run_archive(options, console, out, interrupt), ExitCode::interrupted);
  std::set<std::string> saved;
  std::size_t pending = 0;
  for (const PictureRow& row : rows()) {
    if (row.status == "saved") saved.insert(row.path);
    pending += row.status == "pending";
  }
  EXPECT_GE(saved.size(), 5u);
  EXPECT_GT(pending, 0u);
  EXPECT_EQ(picture_files(), saved);
}

TEST_F(ArchivePictures, AvatarsAreSavedOnceAndFetchedAgainWhenTheirFileGoes) {
  const CommandOutput result = run();
  ASSERT_EQ(result.code, 0) << result.err;
  const auto saved = avatar_paths();
  ASSERT_GT(saved.size(), 1u);
  for (const auto& [uin, path] : saved) {
    SCOPED_TRACE(uin);
    EXPECT_EQ(path, "avatars/" + uin + ".png");
    EXPECT_EQ(read_file(user_dir() / path), sim::avatar_png(uin, 100));  // the served bytes, untouched
  }
  EXPECT_EQ(avatar_requests(), saved.size());
  EXPECT_NE(result.err.find("已保存 " + std::to_string(saved.size()) + " 个头像"), std::string::npos)
      << result.err;
  // The offline archive shows the saved avatars.
  EXPECT_NE(read_file(user_dir() / "site" / "manifest.js").find("avatars/"), std::string::npos);

  simulator_->clear_requests();
  const CommandOutput again = run();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(avatar_requests(), 0u);
  EXPECT_EQ(again.err.find("个头像"), std::string::npos);

  const std::string gone = saved.begin()->first;
  fs::remove(user_dir() / saved.begin()->second);
  simulator_->clear_requests();
  ASSERT_EQ(run().code, 0);
  EXPECT_EQ(avatar_requests(), 1u);
  EXPECT_TRUE(fs::is_regular_file(user_dir() / saved.begin()->second));
  EXPECT_EQ(avatar_paths(), saved);
}

TEST_F(ArchivePictures, FailingAvatarsAreReportedAndTheirNewAddressFetchedLater) {
  ASSERT_EQ(run().code, 0);
  const auto saved = avatar_paths();
  // A person whose uin cannot be a file name: refused, never requested.
  exec("INSERT INTO person(uin, name, avatar_url, first_seen, last_seen) VALUES ('../../escape', '坏', '" +
       simulator_->origin() + "/g?b=qq&nk=1', 1, 1)");
  // A new avatar address for everyone, answering 404.
  serve_avatars_from(simulator_->origin() + "/missing");
  simulator_->clear_requests();
  const CommandOutput failed = run({"--full"});  // meets everyone again
  EXPECT_EQ(failed.code, 0) << failed.err;       // a failed avatar does not fail the run
  EXPECT_NE(failed.err.find("头像下载失败：../../escape（QQ 号不能用作文件名）"), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("头像下载失败：" + saved.begin()->first + "（HTTP 404）"), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("已保存 0 个头像"), std::string::npos);
  EXPECT_EQ(avatar_requests(), 0u);  // the 404s went to /missing/g
  // Failures record nothing, except the one that can never be saved: an
  // empty path, so that it is not tried (nor reported) on every run.
  for (const auto& [uin, path] : avatar_paths()) EXPECT_EQ(path, uin == "../../escape" ? "" : "-") << uin;
  EXPECT_FALSE(fs::exists(user_dir().parent_path().parent_path() / "escape.png"));

  // The address served again: every avatar is fetched anew.
  serve_avatars_from(simulator_->origin());
  simulator_->clear_requests();
  const CommandOutput again = run({"--full"});
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(again.err.find("../../escape"), std::string::npos) << again.err;  // said once
  EXPECT_EQ(avatar_requests(), saved.size());
  auto after = avatar_paths();
  EXPECT_EQ(after.extract("../../escape").mapped(), "");
  EXPECT_EQ(after, saved);
}

}  // namespace
}  // namespace tessaly::archive
