// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the offline archive of a generated feed and times the writer.
//
//   bench_site [items] [directory]
//
// Items (default 100 000) spread over twelve years, a third with pictures
// (half of them kept on disk, as 200 small files under pictures/), a third
// with a comment, 2 % gone from the space, 2 000 people. Prints the time the
// writer took and the size of what it wrote. bench/site_first_paint.py runs
// this and then measures the page in headless Chromium.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "export/offline_site.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

constexpr int kPictureFiles = 200;
constexpr int kPeople = 2000;

const char* const kPhrases[] = {"今天天气不错，出去走了走。",
                                "和朋友一起吃了火锅",
                                "加班到很晚……",
                                "周末去爬山，风景很美",
                                "Happy birthday!",
                                "终于考完试了",
                                "新买的书到了",
                                "晚安，明天见",
                                "想念家乡的味道",
                                "记录一下此刻的心情"};

std::string random_text(std::mt19937& rng) {
  std::string text;
  const int lines = 1 + static_cast<int>(rng() % 4);
  for (int l = 0; l < lines; ++l) {
    if (l > 0) text += '\n';
    const int phrases = 1 + static_cast<int>(rng() % 3);
    for (int p = 0; p < phrases; ++p) text += kPhrases[rng() % std::size(kPhrases)];
  }
  return text;
}

void write_picture_files(const fs::path& dir) {
  fs::create_directories(dir / "pictures" / "2024");
  for (int n = 0; n < kPictureFiles; ++n) {
    // Appended rather than "p" + ...: GCC 12 reports a false -Wrestrict for
    // that concatenation once it is inlined here.
    const std::string name = std::string("p").append(std::to_string(n)).append(".jpg");
    std::ofstream(dir / "pictures" / "2024" / name, std::ios::binary) << "not really a picture";
  }
}

OfflineSiteContent generated_content(int count) {
  std::mt19937 rng(42);
  const Endpoints e = default_endpoints();
  OfflineSiteContent c;
  c.owner_uin = "123456789";
  c.owner_name = "测试用户";
  c.written_at = make_datetime(2026, 12, 15, 10, 0);
  for (int p = 0; p < kPeople; ++p)
    c.people.push_back({std::to_string(100000 + p), "好友" + std::to_string(p), std::nullopt});
  const auto span = std::chrono::minutes(12LL * 365 * 24 * 60 / std::max(count, 1));
  DateTime t = make_datetime(2026, 12, 1, 12, 0);
  for (int i = 0; i < count; ++i) {
    ArchivedItem a;
    a.id = i + 1;
    auto m = std::make_shared<Message>();
    const int person = static_cast<int>(rng() % kPeople);
    m->user = make_user(e, c.people[static_cast<std::size_t>(person)].uin,
                        c.people[static_cast<std::size_t>(person)].name);
    t -= span;
    m->time = t;
    m->type = i % 5 == 0 ? "留言" : "说说";
    a.item.text = random_text(rng);
    m->content = a.item.text;
    if (rng() % 3 == 0) {
      const int pictures = 1 + static_cast<int>(rng() % 9);
      for (int p = 0; p < pictures; ++p) {
        const std::string address =
            "http://img.test/" + std::to_string(i) + "/" + std::to_string(p) + "/m/a.jpg";
        a.item.pictures.push_back(address);
        if (rng() % 2 == 0)
          c.saved_pictures[address] = "pictures/2024/p" + std::to_string(rng() % kPictureFiles) + ".jpg";
      }
    }
    if (rng() % 3 == 0)
      m->comment = std::make_shared<Comment>(Comment{nullptr, t, std::string("评论 ") + kPhrases[i % 10]});
    if (rng() % 50 == 0) a.gone_since = 2;
    a.item.message = m;
    c.items.push_back(std::move(a));
  }
  return c;
}

std::uintmax_t tree_size(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tessaly-bench-site";
  fs::create_directories(dir);
  write_picture_files(dir);
  const OfflineSiteContent content = generated_content(items);
  const auto started = std::chrono::steady_clock::now();
  const fs::path index = write_offline_site(dir, content);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("offline archive of %d items written in %.2f s: %.1f MB in %s\n", items, seconds,
              static_cast<double>(tree_size(dir / "site")) / 1e6, index.string().c_str());
  return 0;
}
