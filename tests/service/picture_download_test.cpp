// SPDX-License-Identifier: GPL-3.0-or-later
// The picture download: sizes tried in order, names, dates, one file per
// content, bad answers, a full disk, cancelling and resuming.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "service/exif_date.hpp"
#include "service/picture_address.hpp"
#include "service/picture_download.hpp"
#include "support/files.hpp"
#include "support/service_fixtures.hpp"
#include "support/local_server.hpp"
#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tessaly::test::files_under;
using tessaly::test::quick_download_options;
using tessaly::test::read_file;
using tessaly::test::TempDir;

namespace {

// The compressed image data of a JPEG: from its start-of-scan marker to the end.
std::string scan_data(const std::string& jpeg) {
  // The walk starts behind the two-byte start marker and goes from segment to segment. The bound i
  // + 4 < size keeps the four header bytes read below inside the string, so a file that breaks off
  // early leaves the loop.
  for (std::size_t i = 2; i + 4 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return {};
    if (static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) return jpeg.substr(i);
    // A segment's length is big-endian and counts its own two bytes but not the marker's two,
    // hence the added 2: length bytes 00 10 move i by 2 + 16 = 18, onto the next marker.
    i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
  }
  // Empty means that no scan was found. Two failures would therefore compare equal, so a test
  // comparing two scans must also check that one of them is not empty.
  return {};
}

// The size letter is the last path segment and the parameters follow it with "&", without a "?".
// With the default size, id 3 gives /qzone_pic/1/3/m&ek=1&kp=1.
std::string jpeg_url(const sim::ZoneSimulator& s, int id, char size = 'm') {
  return s.origin() + "/qzone_pic/1/" + std::to_string(id) + "/" + size + "&ek=1&kp=1";
}

// The second address shape: the size letter is a path segment of its own before the file name. The
// "!" closes the id, so a search for "/psc/1/3!/" cannot also match id 30.
std::string png_url(const sim::ZoneSimulator& s, int id, char size = 'm') {
  return s.origin() + "/psc/1/" + std::to_string(id) + "!/" + size + "/photo.png";
}

// Minutes and seconds are set, so that a field lost from a file name (20230714_123045) or from a
// capture date would show.
const DateTime noon = make_datetime(2023, 7, 14, 12, 30, 45);

// Fetches an address without the downloader, as the measure for what it stored. The status is not
// looked at, so an error answer's body is returned like a picture's.
std::string get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return http_get(request).body;
}

}  // namespace

// Candidates run from "o" over "b" to the size given and never below it: "b" yields two, "o" only
// itself. An address in neither known shape stays as it is, with an empty size name, even if it
// contains "/m/".
TEST(PictureAddress, SizesToTryBestFirst) {
  struct Case {
    const char* given;
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"http://p/q/1/m&ek=1&kp=1",
       {{"o", "http://p/q/1/o&ek=1&kp=1"},
        {"b", "http://p/q/1/b&ek=1&kp=1"},
        {"m", "http://p/q/1/m&ek=1&kp=1"}}},
      {"http://p/psc/1!/m/photo.png",
       {{"o", "http://p/psc/1!/o/photo.png"},
        {"b", "http://p/psc/1!/b/photo.png"},
        {"m", "http://p/psc/1!/m/photo.png"}}},
      {"http://p/q/1/s&ek=1&kp=1",
       {{"o", "http://p/q/1/o&ek=1&kp=1"},
        {"b", "http://p/q/1/b&ek=1&kp=1"},
        {"s", "http://p/q/1/s&ek=1&kp=1"}}},
      {"http://p/q/1/b&ek=1&kp=1", {{"o", "http://p/q/1/o&ek=1&kp=1"}, {"b", "http://p/q/1/b&ek=1&kp=1"}}},
      {"http://p/q/1/o&ek=1&kp=1", {{"o", "http://p/q/1/o&ek=1&kp=1"}}},
      {"http://p/m/plain.jpg", {{"", "http://p/m/plain.jpg"}}},
  };
  for (const auto& k : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // Size name and address are compared as pairs in a list, so a wrong order fails as well as a
    // wrong address.
    for (const auto& c : size_candidates(k.given)) got.emplace_back(c.size, c.url);
    EXPECT_EQ(got, k.want) << k.given;
  }
  // The scheme is matched without regard to case.
  EXPECT_TRUE(is_web_address("HTTPS://x/y"));
  EXPECT_FALSE(is_web_address("ftp://x/y"));
  EXPECT_FALSE(is_web_address("file:///etc/passwd"));
}

TEST(PictureFiles, TypesNamesAndHashes) {
  EXPECT_EQ(image_extension("\xFF\xD8\xFF\xE0rest"), "jpg");
  EXPECT_EQ(image_extension("\x89PNG\r\n\x1A\nrest"), "png");
  EXPECT_EQ(image_extension("GIF89a..."), "gif");
  // The length is given because the size field holds zero bytes, at which a plain literal would
  // end: 4 + 4 + 8 = 16 bytes.
  EXPECT_EQ(image_extension(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), "webp");
  EXPECT_FALSE(image_extension("<!doctype html><html>"));
  // RIFF alone is not enough; the four letters at offset 8 must be WEBP, and here they are WAVE.
  EXPECT_FALSE(image_extension(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)));
  EXPECT_FALSE(image_extension(""));

  EXPECT_EQ(content_hash("abc"), content_hash(std::string("abc")));
  EXPECT_NE(content_hash("abc"), content_hash("abd"));
  EXPECT_EQ(content_hash("abc").size(), 16u);
  // The last time argument, 600, leaves no trace: names stop at the second, and each date and time
  // field is padded with zeros.
  const fs::path p =
      picture_relative_path(make_datetime(2009, 1, 2, 3, 4, 5, 600), "0123456789abcdef", "png");
  EXPECT_EQ(p.generic_string(), "pictures/2009/20090102_030405_0123456789abcdef.png");
  // The hash can be read back from a stored name. Foreign names and the dotted ".part" name of a
  // temporary file yield an empty string, so neither passes for a stored picture.
  EXPECT_EQ(hash_of_picture_name(p.filename().string()), "0123456789abcdef");
  EXPECT_EQ(hash_of_picture_name("holiday.jpg"), "");
  EXPECT_EQ(hash_of_picture_name(".20090102_030405_0123456789abcdef.png.part"), "");
}

TEST(PictureDownloadThreaded, BestSizeNameDateAndCaptureDate) {
  sim::ZoneSimulator simulator;
  simulator.start();
  TempDir dir("pictures");
  // id 3 has every size, 4 no original, 7 neither large nor original.
  const std::vector<PictureJob> jobs = {{jpeg_url(simulator, 3), noon},
                                        {jpeg_url(simulator, 4), noon},
                                        {jpeg_url(simulator, 7), noon},
                                        {png_url(simulator, 3), make_datetime(2021, 2, 3, 4, 5, 6)}};
  // The vector is filled without a lock, so progress calls must not overlap and must be over when
  // download_pictures returns.
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  const DownloadReport report =
      download_pictures(jobs, quick_download_options(dir.path),
                        [&](std::size_t d, std::size_t t) { progress.emplace_back(d, t); });
  ASSERT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.saved, 4u);
  EXPECT_EQ(report.failed, 0u);
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress.back(), std::make_pair(std::size_t{4}, std::size_t{4}));

  // All four addresses ask for "m"; "o" and "b" come from the better candidates tried before it,
  // and id 7 falls back to the size it was given.
  const char* sizes[] = {"o", "b", "m", "o"};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    // Results stand at the index of their job, whatever order the downloads end in.
    const PictureResult& r = report.results[i];
    EXPECT_EQ(r.status, PictureStatus::saved);
    EXPECT_EQ(r.size, sizes[i]);
    // Asks again for the address that finally worked, so the bytes as served can be compared with
    // the bytes as stored.
    const std::string direct = get(r.url);
    const std::string stored = read_file(dir.path / r.local_path);
    const std::string hash = content_hash(direct);
    // The hash follows 8 date digits, "_", 6 time digits and "_", so it starts at 16. It is taken
    // from the served bytes, which differ from the stored ones once a capture date is added.
    EXPECT_EQ(fs::path(r.local_path).filename().string().find(hash), 16u);
    // The modification time is the post time.
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(dir.path / r.local_path));
    // Post times are local and hold whole seconds here, so they are converted to system time and
    // the file's time is cut to the second.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(modified), local_to_system(jobs[i].post_time));
    if (i < 3) {
      // 39 characters are 14 for "pictures/2023/", 16 for the date and time with their
      // underscores, and the first 9 of the hash.
      EXPECT_EQ(r.local_path.substr(0, 39), "pictures/2023/20230714_123045_" + hash.substr(0, 9));
      EXPECT_EQ(r.local_path.substr(r.local_path.size() - 4), ".jpg");
      EXPECT_TRUE(r.capture_date_written);
      EXPECT_EQ(capture_date_of(stored), "2023:07:14 12:30:45");
      EXPECT_EQ(scan_data(stored), scan_data(direct));  // not re-encoded
      // Rules out that the two scans were equal only because both were empty.
      EXPECT_FALSE(scan_data(stored).empty());
    } else {
      EXPECT_EQ(r.local_path.substr(0, 30), "pictures/2021/20210203_040506_");
      EXPECT_EQ(r.local_path.substr(r.local_path.size() - 4), ".png");
      // A PNG gets no capture date, so the file is byte for byte what was served.
      EXPECT_EQ(stored, direct);
    }
  }
  EXPECT_EQ(files_under(dir.path).size(), 4u);  // no temporary file left
}

TEST(PictureDownload, CaptureDateOnlyWhereMissingAndSwitchable) {
  const std::string plain = sim::encode_jpeg(sim::landscape(5, 64, 48));
  const ExifDateResult dated = add_capture_date(plain, noon);
  ASSERT_TRUE(dated.written) << dated.problem;
  EXPECT_EQ(scan_data(dated.bytes), scan_data(plain));
  EXPECT_EQ(capture_date_of(dated.bytes), "2023:07:14 12:30:45");
  // A date already present wins over the one passed in. The bytes come back unchanged with written
  // false, so false does not mean that the result is unusable.
  const ExifDateResult again = add_capture_date(dated.bytes, make_datetime(2000, 1, 1));
  EXPECT_FALSE(again.written);
  EXPECT_EQ(again.bytes, dated.bytes);
  EXPECT_FALSE(add_capture_date("not a jpeg", noon).written);

  sim::ZoneSimulator simulator;
  simulator.start();
  TempDir dir("pictures");
  PictureDownloadOptions o = quick_download_options(dir.path);
  o.write_capture_date = false;
  const DownloadReport report = download_pictures({{jpeg_url(simulator, 3, 'o'), noon}}, o);
  ASSERT_EQ(report.results[0].status, PictureStatus::saved);
  EXPECT_FALSE(report.results[0].capture_date_written);
  // With the option off, even a JPEG is stored exactly as served. Asking for "o" leaves a single
  // candidate, so both fetches use the same address.
  EXPECT_EQ(read_file(dir.path / report.results[0].local_path), get(jpeg_url(simulator, 3, 'o')));
}

TEST(PictureDownload, OneFilePerContentAndPerAddress) {
  sim::SimulatorOptions so;
  so.pictures.distinct_images = 1;  // every PNG the same bytes
  sim::ZoneSimulator simulator(so);
  simulator.start();
  TempDir dir("pictures");
  // Two addresses with equal content, then the first address again with an earlier date.
  const std::vector<PictureJob> jobs = {{png_url(simulator, 3), noon},
                                        {png_url(simulator, 5), noon},
                                        {png_url(simulator, 3), make_datetime(2020, 1, 1)}};
  PictureDownloadOptions one_at_a_time = quick_download_options(dir.path);
  one_at_a_time.connections = 1;  // so that the first address stores the bytes
  const DownloadReport report = download_pictures(jobs, one_at_a_time);
  // Saved counts jobs, not files: three jobs end as saved and share one file.
  EXPECT_EQ(report.saved, 3u);
  EXPECT_EQ(files_under(dir.path).size(), 1u);
  std::set<std::string> paths;
  for (const auto& r : report.results) paths.insert(r.local_path);
  EXPECT_EQ(paths.size(), 1u);
  // The address given twice was fetched once, named after its earliest item.
  EXPECT_EQ(report.results[0].local_path.substr(0, 22), "pictures/2020/20200101");
  // Jobs 0 and 2 share this address, and a single request served both.
  EXPECT_EQ(simulator.requests_to("/psc/1/3!/o/").size(), 1u);

  // A later run finds the file on disk and writes nothing new.
  const DownloadReport again =
      download_pictures({{png_url(simulator, 9), noon}}, quick_download_options(dir.path));
  // Id 9 was not asked for before, so only its content can tie it to the file on disk. The result
  // still carries that file's path, named after the earlier run's date.
  EXPECT_EQ(again.results[0].status, PictureStatus::already_saved);
  EXPECT_EQ(again.results[0].local_path, report.results[0].local_path);
  EXPECT_EQ(files_under(dir.path).size(), 1u);
}

TEST(PictureDownload, BadAnswersFailWithAReason) {
  test::LocalServer local;
  // Atomic because the handler counts on a server thread while the test reads the value on its
  // own.
  std::atomic<int> flaky{0};
  const std::string png = sim::encode_png(sim::landscape(1, 8, 6));
  auto& s = local.server();
  // Status 200 and an image content type do not make a picture; the leading bytes decide.
  s.Get("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><p>出错了</p>", "image/jpeg");
  });
  s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Each call sends more data and none calls done(), so the body begins like a PNG and has no end.
  // Only the client's limits can stop it.
  s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'x');
      return sink.write("\x89PNG\r\n\x1A\n", 8) && sink.write(chunk.data(), chunk.size());
    });
  });
  s.Get("/ftp",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x.png"); });
  s.Get("/file",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  s.Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    // The first two requests see 0 and 1 and get a 503; the third sees 2 and gets the picture.
    if (flaky++ < 2) {
      res.status = 503;
      return;
    }
    res.set_content(png, "image/png");
  });
  local.start();
  TempDir dir("pictures");
  PictureDownloadOptions o = quick_download_options(dir.path);
  // Short limits, so that the endless answer holds up the test only briefly.
  o.limits = {1000ms, 500ms, 600ms};
  const std::vector<PictureJob> jobs = {{local.url("/html"), noon},    {local.url("/gone"), noon},
                                        {local.url("/endless"), noon}, {local.url("/ftp"), noon},
                                        {local.url("/file"), noon},    {"ftp://127.0.0.1/x.png", noon},
                                        {local.url("/flaky"), noon}};
  const DownloadReport report = download_pictures(jobs, o);
  // Failed pictures do not end the run: it still counts as finished.
  EXPECT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.failed, 6u);
  EXPECT_NE(report.results[0].reason.find("不是图片"), std::string::npos) << report.results[0].reason;
  EXPECT_EQ(report.results[1].reason, "HTTP 404");
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(report.results[i].status, PictureStatus::failed) << i;
    EXPECT_FALSE(report.results[i].reason.empty()) << i;
  }
  // Job 5 names ftp directly instead of being redirected to it, and the reason has to mention
  // http.
  EXPECT_NE(report.results[5].reason.find("http"), std::string::npos);
  EXPECT_EQ(report.results[6].status, PictureStatus::saved);  // retried past two 503s
  EXPECT_EQ(flaky.load(), 3);
  EXPECT_EQ(files_under(dir.path).size(), 1u);
}

namespace {

// Writes like the disk until `room` pictures are written, then reports a full disk.
class FillingWriter : public PictureWriter {
 public:
  explicit FillingWriter(int room) : room_(room) {}
  // The flag true in the error marks a full disk, which ends the whole run; compare the bad
  // answers above, which fail one picture each.
  std::optional<WriteError> write(const fs::path& final_path, std::string_view bytes,
                                  std::chrono::system_clock::time_point modified) override {
    // Test and decrement are one atomic step, so two threads cannot both take the last place. With
    // room 3, calls see 3, 2 and 1 and write; the fourth sees 0, and later ones see negative
    // values and are refused too.
    if (room_-- <= 0) return WriteError{true, "磁盘空间不足"};
    return disk_.write(final_path, bytes, modified);
  }
  std::atomic<int> room_;
  DiskPictureWriter disk_;
};

}  // namespace

TEST(PictureDownloadThreaded, AFullDiskStopsCleanly) {
  sim::ZoneSimulator simulator;
  simulator.start();
  TempDir dir("pictures");
  std::vector<PictureJob> jobs;
  for (int id = 0; id < 40; ++id) jobs.push_back({png_url(simulator, id, 's'), noon});
  FillingWriter writer(3);
  PictureDownloadOptions o = quick_download_options(dir.path);
  // The options hold only a pointer, so the writer has to outlive the download.
  o.writer = &writer;
  o.connections = 2;
  const DownloadReport report = download_pictures(jobs, o);
  EXPECT_EQ(report.outcome, DownloadOutcome::disk_full);
  EXPECT_NE(report.message.find("磁盘空间不足"), std::string::npos);
  EXPECT_EQ(report.saved, 3u);
  EXPECT_EQ(files_under(dir.path).size(), 3u);
  std::size_t untouched = 0;
  for (const auto& r : report.results) untouched += r.status == PictureStatus::not_attempted;
  // 40 - 3 = 37: the picture that met the full disk counts as not attempted, not as failed, so a
  // later run can take it up again.
  EXPECT_EQ(untouched, 37u);
  // Going through all 40 pictures would take at least 40 requests.
  EXPECT_LT(simulator.requests_to("/psc/").size(), 20u);  // it stopped, not merely skipped
}

TEST(PictureDownload, TheDiskWriterLeavesNothingWhenAFileCannotGrow) {
  TempDir dir("pictures");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  // Only the soft limit is lowered; with the hard limit untouched, the old value can be set again
  // without privileges.
  tight.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  DiskPictureWriter writer;
  const fs::path target = dir.path / "pictures/2023/big.png";
  // 200 KiB against a limit of 64 KiB: the write can begin but not end, which is the case where a
  // partial file could stay behind.
  const auto error = writer.write(target, std::string(200 * 1024, 'x'), std::chrono::system_clock::now());
  // The limit and the handler hold for the whole process, so both are restored before the
  // assertions, which may leave the test early.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->disk_full);
  EXPECT_TRUE(files_under(dir.path).empty());
}

TEST(PictureDownloadThreaded, CancelStopsAndALaterRunFetchesWhatIsMissing) {
  sim::SimulatorOptions so;
  // The delay keeps the 30 pictures from being finished before the cancel takes effect.
  so.latency = 20ms;
  // Only two images are drawn, yet 30 files are expected at the end, so JPEGs of different ids
  // must differ in their bytes.
  so.pictures.distinct_images = 2;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  TempDir dir("pictures");
  std::vector<PictureJob> jobs;
  for (int id = 0; id < 30; ++id) jobs.push_back({jpeg_url(simulator, id, 's'), noon});
  CancelToken cancel;
  const DownloadReport first = download_pictures(
      jobs, quick_download_options(dir.path),
      [&](std::size_t done, std::size_t) {
        if (done == 5) cancel.cancel();
      },
      cancel);
  EXPECT_EQ(first.outcome, DownloadOutcome::cancelled);
  // Downloads under way at the cancel may still complete, so the count is a range from 5 to 29 and
  // not exactly 5.
  EXPECT_GE(first.saved, 5u);
  EXPECT_LT(first.saved, 30u);

  // Pictures that were never started have a result too, so the status alone tells which jobs are
  // left.
  std::vector<PictureJob> missing;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (first.results[i].status != PictureStatus::saved) missing.push_back(jobs[i]);
  const DownloadReport second = download_pictures(missing, quick_download_options(dir.path));
  EXPECT_EQ(second.outcome, DownloadOutcome::finished);
  EXPECT_EQ(second.saved, missing.size());
  // Both runs together give one file for each id, with none lost or stored twice.
  EXPECT_EQ(files_under(dir.path).size(), 30u);
}
