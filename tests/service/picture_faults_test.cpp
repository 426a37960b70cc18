// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures under faults: a body cut short is never kept as whole, and a host
// that cannot be reached is given up instead of being asked again and again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/host_failures.hpp"
#include "service/http_client.hpp"
#include "service/image_whole.hpp"
#include "service/picture_download.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"
#include "tools/zone_sim/images.hpp"

using namespace tessaly;
namespace fs = std::filesystem;
using tessaly::test::files_under;
using tessaly::test::quick_download_options;
using tessaly::test::TempDir;

namespace {

const DateTime noon = make_datetime(2023, 7, 14, 12, 30, 45);

// GIF89a, 1x1, a global colour table, one graphic control extension, one image.
std::string tiny_gif() {
  const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                                 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A RIFF container of the WebP kind with one chunk of `payload` bytes.
std::string tiny_webp(std::size_t payload) {
  std::string chunk = "VP8L" + std::string(4, '\0') + std::string(payload, '\x2F');
  for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<char>((payload >> (8 * i)) & 0xFF);
  std::string riff = "RIFF" + std::string(4, '\0') + "WEBP" + chunk;
  const std::size_t size = riff.size() - 8;
  for (int i = 0; i < 4; ++i) riff[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return riff;
}

}  // namespace

TEST(ImageWhole, EveryFormatIsWholeOnlyToItsEnd) {
  const std::vector<std::pair<std::string, std::string>> images = {
      {"jpeg", sim::encode_jpeg(sim::landscape(2, 40, 30))},
      {"png", sim::encode_png(sim::landscape(3, 40, 30))},
      {"gif", tiny_gif()},
      {"webp", tiny_webp(40)},
  };
  for (const auto& [format, bytes] : images) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(image_is_whole(bytes));
    EXPECT_TRUE(image_is_whole(bytes + "trailing bytes after the end"));
    // Cut anywhere after the signature, it is never whole.
    for (std::size_t size = 12; size < bytes.size(); ++size)
      ASSERT_FALSE(image_is_whole(std::string_view(bytes).substr(0, size))) << "cut at " << size;
  }
  EXPECT_FALSE(image_is_whole("<!doctype html>"));
}

namespace {

// Serves `bytes` cut to `served` bytes in one of the three ways a body ends.
enum class Framing { by_close, by_length, chunked };

void serve(httplib::Response& res, const std::string& bytes, std::size_t served, Framing framing) {
  const std::string body = bytes.substr(0, served);
  const bool whole = served == bytes.size();
  auto write_body = [body, whole](std::size_t, httplib::DataSink& sink) {
    sink.write(body.data(), body.size());
    if (whole) sink.done();
    return whole;  // false drops the connection
  };
  switch (framing) {
    case Framing::by_close:
      // No length, not chunked: only the connection's closing (which
      // returning false makes the server do) ends the body.
      res.set_content_provider("image/jpeg", [body](std::size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        return false;
      });
      break;
    case Framing::by_length:
      // The length announced is always the whole picture's.
      res.set_content_provider(bytes.size(), "image/jpeg",
                               [body, whole](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return offset == 0 && sink.write(body.data(), body.size()) && whole;
                               });
      break;
    case Framing::chunked:
      res.set_chunked_content_provider("image/jpeg", write_body);
      break;
  }
}

}  // namespace

TEST(PictureDownloadFaults, OnlyAWholeBodyIsKept) {
  const std::string jpeg = sim::encode_jpeg(sim::landscape(4, 64, 48));
  const std::string png = sim::encode_png(sim::landscape(5, 64, 48));
  struct Case {
    const char* path;
    const std::string* bytes;
    std::size_t served;
    Framing framing;
    bool kept;
  } cases[] = {
      {"/close-whole.jpg", &jpeg, jpeg.size(), Framing::by_close, true},
      {"/close-cut.jpg", &jpeg, jpeg.size() / 2, Framing::by_close, false},
      {"/close-cut.png", &png, png.size() - 5, Framing::by_close, false},
      {"/length-whole.png", &png, png.size(), Framing::by_length, true},
      {"/length-cut.jpg", &jpeg, jpeg.size() / 2, Framing::by_length, false},
      {"/chunked-cut.jpg", &jpeg, jpeg.size() / 2, Framing::chunked, false},
  };
  test::LocalServer local;
  for (const Case& c : cases)
    local.server().Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
      serve(res, *c.bytes, c.served, c.framing);
    });
  local.start();

  HttpRequest probe;
  probe.url = local.url("/close-whole.jpg");
  EXPECT_FALSE(http_get(probe).framed);  // the server really sends no length
  probe.url = local.url("/length-whole.png");
  EXPECT_TRUE(http_get(probe).framed);

  TempDir dir("pictures");
  std::vector<PictureJob> jobs;
  for (const Case& c : cases) jobs.push_back({local.url(c.path), noon});
  const DownloadReport report = download_pictures(jobs, quick_download_options(dir.path));
  ASSERT_EQ(report.results.size(), jobs.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const PictureResult& r = report.results[i];
    EXPECT_EQ(r.status, cases[i].kept ? PictureStatus::saved : PictureStatus::failed) << r.reason;
    kept += cases[i].kept;
  }
  EXPECT_EQ(files_under(dir.path).size(), kept);  // nothing cut short on disk, not even a temporary file
}

TEST(HostFailures, GivenUpAfterThreeRefusalsInARowOrOneNameThatDoesNotResolve) {
  HostFailures hosts;
  const std::string a = "http://a.test:8080/1.jpg";
  hosts.connect_failed(a);
  hosts.connect_failed("http://a.test:8080/2.jpg");
  hosts.answered(a);  // an answer breaks the row
  hosts.connect_failed(a);
  hosts.connect_failed(a);
  EXPECT_FALSE(hosts.given_up("http://a.test:8080/3.jpg"));
  hosts.connect_failed(a);
  EXPECT_TRUE(hosts.given_up("http://a.test:8080/3.jpg"));
  EXPECT_FALSE(hosts.given_up("http://a.test/3.jpg"));  // another port, another host
  hosts.answered(a);                                    // too late: given up for this download
  EXPECT_TRUE(hosts.given_up(a));

  hosts.resolve_failed("https://gone.test/x.png");
  EXPECT_TRUE(hosts.given_up("https://gone.test/y.png"));
  hosts.connect_failed("https://gone.test/z.png");
  EXPECT_EQ(hosts.given_up_hosts(),
            (std::vector<std::string>{"http://a.test:8080", "https://gone.test:443"}));
}

TEST(PictureDownloadFaults, AHostThatRefusesIsGivenUpAfterThreeAttempts) {
  test::LocalServer good;
  const std::string png = sim::encode_png(sim::landscape(6, 8, 6));
  good.server().Get(R"(/ok/(\d+)\.png)", [&png](const httplib::Request& req, httplib::Response& res) {
    res.set_content(png + req.matches[1].str(), "image/png");
  });
  good.start();
  const std::string refusing = "http://127.0.0.1:" + std::to_string(test::unused_port());

  TempDir dir("pictures");
  std::vector<PictureJob> jobs;
  for (int i = 0; i < 12; ++i) {
    jobs.push_back({refusing + "/q/" + std::to_string(i) + "/m&ek=1", noon});
    jobs.push_back({good.url("/ok/" + std::to_string(i) + ".png"), noon});
  }
  PictureDownloadOptions options = quick_download_options(dir.path);
  options.connections = 1;  // the attempts in a known order
  const DownloadReport report = download_pictures(jobs, options);

  EXPECT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.hosts_given_up, std::vector<std::string>{refusing});
  EXPECT_EQ(report.saved, 12u);
  EXPECT_EQ(report.failed, 12u);
  // The first picture's first size took the three attempts; every later
  // picture of the host failed without a request.
  for (std::size_t i = 2; i < jobs.size(); i += 2)
    EXPECT_NE(report.results[i].reason.find("本次不再请求"), std::string::npos) << report.results[i].reason;
}
