// SPDX-License-Identifier: GPL-3.0-or-later
// Writes an offline archive with the sections beyond the feed and times the
// writer.
//
//   bench_site_sections [posts] [photos] [directory]
//
// Posts (default 2 000) each with up to nine pictures and up to twenty
// comments with replies; photos (default 5 000) in albums of up to 400; 500
// board messages; 300 blogs, a third without their own page (their body goes
// inline). Picture files are 200 small files shared by all. Prints the time
// and the size of each section's data file. bench/site_sections_open.py runs
// this and measures the page in headless Chromium.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "export/atomic_file.hpp"
#include "export/offline_site.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

// Bounds both the files made by write_files, p0.jpg to p199.jpg, and the numbers drawn in file(),
// so every path handed out exists on disk.
constexpr int kFiles = 200;

const char* const kPhrases[] = {"今天天气不错，出去走了走。",
                                "和朋友一起吃了火锅",
                                "加班到很晚……",
                                "周末去爬山，风景很美",
                                "Happy birthday!",
                                "终于考完试了",
                                "新买的书到了",
                                "晚安，明天见",
                                "想念家乡的味道"};

// Joins 1 to most phrases, with a line break before every third one: twelve phrases give breaks
// before the 3rd, 6th, 9th and 12th. most must be at least 1, since it is the divisor of the draw.
std::string text(std::mt19937& rng, int most) {
  std::string out;
  const int phrases = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
  for (int p = 0; p < phrases; ++p)
    out.append(p % 3 == 2 ? "\n" : "").append(kPhrases[rng() % std::size(kPhrases)]);
  return out;
}

// The path is relative to the archive directory and must keep the folder and name pattern of
// write_files. Draws repeat, so many pictures share one file.
std::string file(std::mt19937& rng) {
  return std::string("pictures/2024/p").append(std::to_string(rng() % kFiles)).append(".jpg");
}

void write_files(const fs::path& dir) {
  fs::create_directories(dir / "pictures" / "2024");
  for (int n = 0; n < kFiles; ++n)
    std::ofstream(dir / "pictures" / "2024" / std::string("p").append(std::to_string(n)).append(".jpg"),
                  std::ios::binary)
        << "not really a picture";
  // board_and_blogs writes its pages here, and an ofstream does not create a missing directory.
  fs::create_directories(dir / "blogs");
}

std::vector<ArchivedPost> posts(std::mt19937& rng, int count) {
  std::vector<ArchivedPost> list;
  for (int i = 0; i < count; ++i) {
    ArchivedPost p;
    p.tid = std::to_string(i);
    // Newest first, each post 86400 below the one before. The LL suffix makes the product 64-bit;
    // as an int it would overflow from i = 24 856 on.
    p.time = 1700000000LL - i * 86400LL;
    p.content = text(rng, 12);
    p.is_private = i % 40 == 0;
    // The count, 0 to 9, is drawn once in the initializer; n then runs down to zero. The address
    // is the same for all pictures, while the local file varies.
    for (unsigned n = rng() % 10; n > 0; --n) p.pictures.push_back({"http://img.test/x", file(rng)});
    p.comment_count = static_cast<long long>(rng() % 21);
    // Adds exactly comment_count comments, so the stated count and the list agree.
    for (long long c = 0; c < p.comment_count; ++c) {
      ArchivedComment comment{std::to_string(c), "10002", "好友", text(rng, 3), p.time, {}, {}};
      // Comments 0, 3, 6 and so on get one reply, which makes seven replies under a post with 20
      // comments.
      if (c % 3 == 0) comment.replies.push_back({"10001", "我", text(rng, 2), p.time});
      p.comments.push_back(std::move(comment));
    }
    list.push_back(std::move(p));
  }
  return list;
}

// Fills albums one after another until the photos are used up; zero or a negative number gives an
// empty list. The default 5 000 photos make at least 13 albums, as none holds more than 400.
std::vector<AlbumWithPhotos> albums(std::mt19937& rng, int photos) {
  std::vector<AlbumWithPhotos> list;
  for (int left = photos, a = 0; left > 0; ++a) {
    AlbumWithPhotos album;
    album.album.album.id = std::to_string(a);
    album.album.album.name = "相册 " + std::to_string(a);
    album.album.album.privacy = a % 7 == 0 ? 3 : 1;
    // 20 to 400 photos, cut to what is left, so the last album may be smaller than 20. The size is
    // at least 1, which ends the loop.
    const int size = std::min(left, 20 + static_cast<int>(rng() % 381));
    for (int n = 0; n < size; ++n) {
      StoredPhoto p;
      // Keys restart at 0 in each album, so a key identifies a photo only together with its album.
      p.photo.key = std::to_string(n);
      p.photo.description = text(rng, 2);
      p.photo.uploaded = make_datetime(2024, 1, 1) - std::chrono::hours(n);
      p.local_path = file(rng);
      album.photos.push_back(std::move(p));
    }
    album.album.album.photo_count = size;
    left -= size;
    list.push_back(std::move(album));
  }
  return list;
}

void board_and_blogs(std::mt19937& rng, const fs::path& dir, SiteSections& s) {
  for (int i = 0; i < 500; ++i) {
    BoardMessage m;
    m.id = std::to_string(i);
    m.nickname = "访客";
    m.text = text(rng, 4);
    m.time = 1700000000LL - i * 3600LL;
    m.replies.push_back({"10001", "我", "", text(rng, 2), m.time});
    s.board.push_back(std::move(m));
  }
  for (int i = 0; i < 300; ++i) {
    blog_state::Blog b;
    b.summary.id = std::to_string(i);
    b.summary.title = "日志 " + std::to_string(i);
    b.summary.time = 1700000000LL - i * 86400LL * 7;
    b.body_read = true;
    for (int p = 0; p < 30; ++p) b.html += "<p>" + text(rng, 6) + "</p>";
    // Two blogs in three get a page of their own, 200 of the 300; for 0, 3, 6 and so on the file
    // name stays empty. The page is a mere stub, as the full body is in html either way.
    if (i % 3 != 0) {
      b.file = "blogs/" + std::to_string(i) + ".html";
      std::ofstream(dir / b.file) << "<!DOCTYPE html>";
    }
    s.blogs.push_back(std::move(b));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int post_count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int photo_count = argc > 2 ? std::atoi(argv[2]) : 5000;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "tessaly-bench-sections";
  fs::create_directories(dir);
  write_files(dir);
  // One engine with a fixed seed feeds all the generators in turn, so equal arguments give equal
  // content. Another post count, or another order of the calls below, changes the albums, board
  // and blogs too.
  std::mt19937 rng(7);
  OfflineSiteContent content;
  content.owner_uin = "10001";
  content.owner_name = "测试用户";
  content.written_at = make_datetime(2026, 12, 15, 10, 0);
  content.sections.posts = posts(rng, post_count);
  content.sections.albums = albums(rng, photo_count);
  board_and_blogs(rng, dir, content.sections);
  // Started after all content and picture files exist, so the figure covers write_offline_site
  // alone.
  const auto started = std::chrono::steady_clock::now();
  const fs::path index = write_offline_site(dir, content);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("sections of %d posts, %zu albums (%d photos), %zu messages, %zu blogs written in %.2f s\n",
              post_count, content.sections.albums.size(), photo_count, content.sections.board.size(),
              content.sections.blogs.size(), seconds);
  for (const auto& entry : fs::directory_iterator(dir / "site")) {
    const std::string name = path_to_utf8(entry.path().filename());
    // Matches names that begin with "data-"; the iterator does not descend into subdirectories of
    // site.
    if (name.rfind("data-", 0) == 0)
      std::printf("  %-40s %8.1f kB\n", name.c_str(), static_cast<double>(entry.file_size()) / 1e3);
  }
  std::printf("%s\n", path_to_utf8(index).c_str());
  return 0;
}
