// SPDX-License-Identifier: GPL-3.0-or-later
// The albums' file names and the streamed download of one photo or video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/album_files.hpp"
#include "service/exif_date.hpp"
#include "service/media_stream.hpp"
#include "service/picture_files.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"
#include "tools/zone_sim/images.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Covers the names given to album folders and media files, then the download of one file by
// fetch_media. The first tests call the naming and path functions directly on strings. The
// MediaStream tests run a local HTTP server whose routes send whole, cut, endless or wrong bodies;
// fetch asks for one of them with a fixed stem and date, and the tests check both the result and
// what is left in the temporary directory.
TEST(AlbumFiles, FolderNamesAreSafeEverywhere) {
  // Each forbidden or control character becomes one underscore, dots and spaces at the ends go,
  // and a name with nothing left becomes 相册. So "../../etc" turns into ".._.._etc" and then loses
  // its leading dots. Windows device names get an underscore in front, also with an extension;
  // COM10 is not one of them.
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"旅行", "旅行"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"..", "相册"},
      {".", "相册"},
      {"", "相册"},
      {"  ..  ", "相册"},
      {"../../etc", "_.._etc"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1 ", "_com1"},
      {"COM10", "COM10"},
      {"tab\there\x1B[31m", "tab_here_[31m"},
      {"bad\xFF utf8", "bad\xEF\xBF\xBD utf8"},
      {"right\u202Eleft", "right_left"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_folder_name(c.name), c.folder) << c.name;
}

// The character takes 3 bytes in UTF-8, so the name is 600 bytes long and a size divisible by 3
// shows that none was split. The limit must leave room for the number added to a repeated name, as
// 255 bytes is the usual ceiling for one file name.
TEST(AlbumFiles, LongNamesAreCutAtACharacterAndStayUnder255Bytes) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "相";
  const std::string folder = safe_folder_name(name);
  EXPECT_LE(folder.size(), kFolderNameLimit);
  EXPECT_EQ(folder.size() % 3, 0u);  // whole characters only
  EXPECT_LE(numbered_folder_name(folder, 9999).size(), 255u);
}

// A path passes only when it is relative, uses forward slashes and has no empty, "." or ".." part;
// "albums/" fails for the empty part at its end.
TEST(AlbumFiles, PathsLeavingTheAccountDirectoryAreRefused) {
  EXPECT_TRUE(stays_inside("albums/旅行"));
  for (const char* path : {"", "/etc", "albums/../x", "albums//x", "albums/.", "a\\b", "C:/x", "albums/"})
    EXPECT_FALSE(stays_inside(path)) << path;
}

// The date takes 16 characters with its underscores and the short id 8, which makes 24. The two
// keys differ in their last character alone and must still give different stems.
TEST(AlbumFiles, StemCarriesTheDateAndAShortId) {
  const std::string stem = media_file_stem(make_datetime(2019, 5, 1, 8, 9, 10), "NDR0dQZz");
  EXPECT_EQ(stem.substr(0, 16), "20190501_080910_");
  EXPECT_EQ(stem.size(), 24u);
  EXPECT_NE(stem, media_file_stem(make_datetime(2019, 5, 1, 8, 9, 10), "NDR0dQZy"));
  // The length is passed because the bytes start with NUL, which would end a C string at once. The
  // literal is split after \x18 because the f of ftyp would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(media_extension(std::string("\0\0\0\x18"
                                        "ftypmp42",
                                        12)),
            "mp4");
  EXPECT_EQ(media_extension("<html>"), std::nullopt);
}

// The served bodies: whole or cut, framed or ended by the connection's closing.
class MediaStream : public testing::Test {
 protected:
  void SetUp() override {
    auto& s = local_.server();
    s.Get("/whole.jpg",
          [this](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg_, "image/jpeg"); });
    s.Get("/close-whole.jpg",
          [this](const httplib::Request&, httplib::Response& res) { by_close(res, jpeg_); });
    s.Get("/close-cut.jpg", [this](const httplib::Request&, httplib::Response& res) {
      by_close(res, jpeg_.substr(0, jpeg_.size() / 2));
    });
    s.Get("/close-video.mp4", [](const httplib::Request&, httplib::Response& res) {
      by_close(res, std::string("\0\0\0\x18"
                                "ftypmp42",
                                12) +
                        std::string(1000, 'v'));
    });
    s.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>login</html>", "text/html");
    });
    // The blocks open with a JPEG signature, so the first bytes give no reason to refuse; the size
    // limit has to end it. A block is 3 + 65533 = 65536 bytes, so sixteen of them reach the 1 <<
    // 20 bytes set below.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/jpeg", [](std::size_t, httplib::DataSink& sink) {
        static const std::string block = "\xFF\xD8\xFF" + std::string(65533, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    local_.start();
    settings_.retry_backoff = {std::chrono::milliseconds(1)};
    settings_.photo_limits.max_body = 1 << 20;
    settings_.photo_limits.total = std::chrono::seconds(20);
  }

  // Sends the body without a length and ends it by closing the connection, so the client cannot
  // tell from the framing whether it is complete. The lambda holds its own copy of the body, as it
  // runs after the handler has returned.
  static void by_close(httplib::Response& res, std::string body) {
    res.set_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
      sink.write(body.data(), body.size());
      return false;
    });
  }

  MediaResult fetch(const std::string& path, bool video = false) {
    MediaTarget target;
    // A path is completed with the local server's address; anything else goes through as given,
    // which lets a test pass ftp and file addresses.
    target.url = path.starts_with("/") ? local_.url(path) : path;
    target.directory = dir_.path / "albums" / "a";
    target.stem = "20190501_080910_abcdef01";
    target.date = make_datetime(2019, 5, 1, 8, 9, 10);
    target.video = video;
    return fetch_media(target, settings_, cancel_);
  }

  std::set<std::string> files() const { return test::files_under(dir_.path); }

  test::LocalServer local_;
  test::TempDir dir_{"album-media"};
  MediaFetchSettings settings_;
  CancelToken cancel_;
  std::string jpeg_ = sim::encode_jpeg(sim::landscape(9, 64, 48));
};

TEST_F(MediaStream, WholePhotoIsDatedAndGetsItsCaptureDate) {
  const MediaResult result = fetch("/whole.jpg");
  ASSERT_TRUE(result.file) << result.reason;
  EXPECT_EQ(result.file->filename(), "20190501_080910_abcdef01.jpg");
  EXPECT_TRUE(result.capture_date_written);
  std::ifstream in(*result.file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(capture_date_of(bytes), "2019:05:01 08:09:10");
  // Only the head changed: the image data from the scan on is the same.
  EXPECT_TRUE(bytes.ends_with(jpeg_.substr(jpeg_.find("\xFF\xDA"))));
  EXPECT_EQ(fs::last_write_time(*result.file),
            std::chrono::file_clock::from_sys(local_to_system(make_datetime(2019, 5, 1, 8, 9, 10))));
  EXPECT_EQ(files().size(), 1u);  // no temporary file left
}

// The video is refused although its signature is right: nothing in the transfer shows that it was
// complete. No route serves /missing, and the last two use schemes other than HTTP. The check on
// the directory at the end also covers temporary files.
TEST_F(MediaStream, BadBodiesAreNeverKept) {
  const struct {
    const char* path;
    bool video;
  } cases[] = {{"/close-cut.jpg", false},    {"/close-video.mp4", true}, {"/page.html", false},
               {"/endless", false},          {"/missing", false},        {"ftp://127.0.0.1/x.jpg", false},
               {"file:///etc/passwd", false}};
  for (const auto& c : cases) {
    const MediaResult result = fetch(c.path, c.video);
    EXPECT_FALSE(result.file) << c.path;
    EXPECT_FALSE(result.reason.empty()) << c.path;
  }
  EXPECT_TRUE(files().empty());
}

// The same kind of transfer as the cut photo, but here the JPEG data itself runs to its end. The
// saved file may be larger than the served one because the capture date is written into its head.
TEST_F(MediaStream, PhotoEndedByTheConnectionIsKeptWhenWhole) {
  const MediaResult result = fetch("/close-whole.jpg");
  ASSERT_TRUE(result.file) << result.reason;
  EXPECT_EQ(fs::file_size(*result.file) >= jpeg_.size(), true);
}

}  // namespace
}  // namespace tessaly
