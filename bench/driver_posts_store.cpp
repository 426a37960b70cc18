// SPDX-License-Identifier: GPL-3.0-or-later
// Times storing the 说说: 2 000 posts with 20 000 comments (and a reply on
// every other comment, three pictures on every fourth post), page by page
// as the module stores them (20 posts a page, one transaction each).
//
//   bench_posts_store [posts] [directory]
//
// Prints the wall and CPU time of the storing. The archive is made in a
// fresh directory (by default under the system's temporary directory) and
// removed afterwards. Goal: 2 000 posts with 20 000 comments in at most 1 s
// of CPU. Measured on the shared 2-core build machine (load average 13-15):
// 0.18-0.19 s CPU, 0.32-0.37 s wall.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/archive.hpp"
#include "store/posts_state.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

PostToStore make_post(int i) {
  PostToStore entry;
  PostRecord& post = entry.post;
  post.tid = std::to_string(1000000 + i);
  post.created_time = 1700000000LL - 3600LL * i;
  post.content = std::to_string(i);
  post.content += " 条说说：今天的晚霞特别好看，\n像一幅慢慢展开的水彩画。";
  post.comment_count = 10;
  for (int p = 0; i % 4 == 0 && p < 3; ++p) {
    std::string base = "http://127.0.0.1/qzone_pic/1/";
    base += std::to_string(i * 10 + p);
    post.pictures.push_back({base + "/s&ek=1&kp=1", base + "/m&ek=1&kp=1", base + "/b&ek=1&kp=1"});
  }
  post.picture_total = static_cast<long long>(post.pictures.size());
  for (int c = 0; c < 10; ++c) {
    PostComment comment{std::to_string(c + 1), "10001", "小林", "好看！这是在哪里呀？",
                        post.created_time,     {},      {}};
    if (c % 2 == 0) comment.replies.push_back({"1", "123456", "我", "谢谢！", post.created_time});
    post.comments.push_back(std::move(comment));
  }
  entry.comments_whole = true;
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  const int posts = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::random_device random;
  const fs::path dir = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                       ("tessaly-bench-posts-" + std::to_string(random() % 1000000));
  fs::create_directories(dir);
  std::vector<std::vector<PostToStore>> pages;
  for (int i = 0; i < posts; i += 20) {
    std::vector<PostToStore> page;
    for (int k = i; k < std::min(posts, i + 20); ++k) page.push_back(make_post(k));
    pages.push_back(std::move(page));
  }
  {
    Archive archive(Archive::file_in(dir), ArchiveAccess::write);
    prepare_posts_tables(archive);
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    long long pos = 0;
    for (const auto& page : pages) {
      pos += static_cast<long long>(page.size());
      store_posts_page(archive, page, {HarvestMode::first, pos, false});
    }
    const double cpu = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("stored %lld posts with %lld comments: %.3f s wall, %.3f s CPU (goal: <= 1 s CPU)\n",
                stored_post_count(archive), stored_comment_count(archive), wall, cpu);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
