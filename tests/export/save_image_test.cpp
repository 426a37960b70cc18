// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "export/output_dir.hpp"
#include "export_fixtures.hpp"

using namespace tessaly;
using namespace tessaly::test;
namespace fs = std::filesystem;

namespace {

// Runs save_image against a small HTTP server inside the test process and checks the file, the log
// and the number of requests that result. The fixture starts the server first, then prepares an
// account directory and a recorder for log entries. Refusals made before a download show as zero
// requests, while a stalled reply and a refused connection show as errors without a file. The
// length of kPicture is given because the text holds a zero byte: 4 + 4 + 1 + 13 = 22 bytes.
const std::string kPicture = std::string("\xff\xd8\xff\xe0JFIF\0picture-bytes", 22);

// A picture server on 127.0.0.1 with a few fixed routes.
class PictureServer {
 public:
  PictureServer() {
    server_.Get("/a.png", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the reply is sent, so the total is up to date once save_image has returned.
      ++requests;
      res.set_content(kPicture, "image/png");
    });
    server_.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      std::unique_lock lock(mutex_);
      // Holds the reply until the destructor sets release_, or for 20 seconds. The predicate
      // covers spurious wake-ups and a release that came before the wait began.
      released_.wait_for(lock, std::chrono::seconds(20), [this] { return release_; });
      res.set_content(kPicture, "image/png");
    });
    // Does not count its request, so the constructor's own check leaves the total at 0 for the
    // tests.
    server_.Get("/ready",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // The system picks a free port. Binding here and not in the thread means port_ is known before
    // url() is first called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens, so this request waits in its backlog until
    // the accept loop runs; only then can stop() end that loop.
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const auto ready = client.Get("/ready");
    if (!ready || ready->status != 200) ADD_FAILURE() << "the picture server did not start";
  }
  // The order matters: a handler waiting in /stall is released first, then the accept loop is
  // ended, and only then can the join return. Without the join, destroying a running std::thread
  // would terminate the program.
  ~PictureServer() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Raised by the server's handler threads and read by the test thread, hence atomic.
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

// Gives each test its own server, directory and log. The directory is named 10001 because
// save_image accepts only a directory whose last name is the uin it is given. The recorder is
// declared after the log since it is built from it.
class SaveImage : public ::testing::Test {
 protected:
  SaveImage() {
    fs::create_directories(dir.path() / "10001");
    save_path = (dir.path() / "10001").string();
  }
  PictureServer server;
  ScratchDir dir;
  std::string save_path;
  StatusLog log;
  LogRecorder recorder{log};
};

}  // namespace

TEST_F(SaveImage, StatusOkWritesTheBodyAsJpgNamedAfterTheTime) {
  ASSERT_TRUE(save_image(server.url("/a.png"), "2024-03-05 08:09:10", save_path, "10001", log));
  // The colons of the time become underscores. The ending is .jpg although the server calls the
  // body image/png, so the content type does not decide the name.
  const std::string path = save_path + "/2024-03-05 08_09_10.jpg";
  EXPECT_EQ(read_file(path), kPicture);
  ASSERT_EQ(recorder.entries.size(), 1u);
  EXPECT_EQ(recorder.entries[0].type, "INFO");
  EXPECT_EQ(recorder.entries[0].message, "图片保存成功：" + path);
  EXPECT_EQ(files_in(save_path), std::vector<std::string>{"2024-03-05 08_09_10.jpg"});
}

TEST_F(SaveImage, SameNameOverwritesTheEarlierPicture) {
  write_file(save_path + "/t.jpg", "older picture");
  ASSERT_TRUE(save_image(server.url("/a.png"), "t", save_path, "10001", log));
  EXPECT_EQ(read_file(save_path + "/t.jpg"), kPicture);
}

TEST_F(SaveImage, NotFoundWritesNothingAndLogsNothing) {
  EXPECT_FALSE(save_image(server.url("/missing"), "x", save_path, "10001", log));
  // One request means that the server was asked and not asked again. A status such as 404 stays
  // out of the log, unlike a failed connection.
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(recorder.entries.empty());
  EXPECT_TRUE(files_in(save_path).empty());
}

TEST_F(SaveImage, OnlyHttpAndHttpsAreFetched) {
  const std::string refused[] = {"file:///etc/passwd",
                                 "ftp://127.0.0.1/a.jpg",
                                 "javascript:alert('http://x')",
                                 "data:image/png;base64,AAAA",
                                 " http://127.0.0.1/a.png",
                                 "//127.0.0.1/a.png",
                                 ""};
  for (const auto& url : refused) {
    // The recorder lives for the whole test, so it is emptied to count the entries of each address
    // alone.
    recorder.entries.clear();
    EXPECT_FALSE(save_image(url, "x", save_path, "10001", log)) << url;
    ASSERT_EQ(recorder.entries.size(), 1u) << url;
    EXPECT_EQ(recorder.entries[0].type, "ERROR");
    EXPECT_EQ(recorder.entries[0].message, "图片地址不是 http 或 https 地址，已拒绝下载");
  }
  EXPECT_EQ(server.requests, 0);
  EXPECT_TRUE(files_in(save_path).empty());
  // The case of the scheme does not matter, and is_http_url accepts a bare host without a path.
  EXPECT_TRUE(is_http_url("HTTP://127.0.0.1/a.png"));
  EXPECT_TRUE(is_http_url("https://x"));
}

TEST_F(SaveImage, NoUserDirectoryRefusesBeforeDownloading) {
  // The address works, so the request count of 0 at the end shows that the directory is checked
  // before the download. The first call has no directory, the second one that belongs to another
  // uin.
  EXPECT_FALSE(save_image(server.url("/a.png"), "x", "", "10001", log));
  EXPECT_EQ(log.last().type, "ERROR");
  EXPECT_EQ(log.last().message, "用户目录尚未创建，无法写入文件。请重新登录后再试。");
  EXPECT_FALSE(save_image(server.url("/a.png"), "x", save_path, "20002", log));
  EXPECT_EQ(log.last().message, "当前输出目录不属于已登录的账号 20002，无法写入文件。请重新登录后再试。");
  EXPECT_EQ(server.requests, 0);
  EXPECT_TRUE(files_in(save_path).empty());
}

TEST_F(SaveImage, AStalledServerHitsTheTimeLimit) {
  SaveImageOptions options;
  // The read limit of 300 ms is the one expected to strike. The bound of 10 seconds below leaves
  // room for a slow machine but stays under the 20 seconds after which /stall would deliver the
  // picture.
  options.read_timeout = std::chrono::milliseconds(300);
  options.total_timeout = std::chrono::milliseconds(2000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(save_image(server.url("/stall"), "x", save_path, "10001", log, options));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(log.last().type, "ERROR");
  EXPECT_FALSE(log.last().message.empty());
  EXPECT_TRUE(files_in(save_path).empty());
}

TEST_F(SaveImage, TransportFailureLogsItsMessage) {
  // Nothing listens on port 1 of the loopback address: the connection is refused.
  EXPECT_FALSE(save_image("http://127.0.0.1:1/a.png", "x", save_path, "10001", log));
  EXPECT_EQ(log.last().type, "ERROR");
  // The wording comes from the transport layer and can differ between systems, so it only has to
  // be present.
  EXPECT_FALSE(log.last().message.empty());
  EXPECT_TRUE(files_in(save_path).empty());
}
