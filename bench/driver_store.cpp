// SPDX-License-Identifier: GPL-3.0-or-later
// Times the archive with 100 000 items: storing them page by page, opening
// the archive and loading what the lists need, the cleanup step on it, and
// an update page whose items are all known.
//
//   bench_store [items] [directory]
//
// Prints one line per step. The archive is made in a fresh directory (by
// default under the system's temporary directory) and removed afterwards.
// Goal: storing 100 000 items takes at most 1 s in all. Measured on the
// shared 2-core build machine: 3.3-3.6 s CPU before the picture table's
// state check was rewritten and a page's pictures and identity look-ups
// were batched, 2.3-2.8 s after (725 -> 438 million instructions for 5 000
// items under callgrind, which a busy machine does not blur). Schema version
// 3 (no insert trigger for the search index, no item -> harvest references),
// text bound without copies, several rows a statement with the statement
// undo copies in memory: 438 -> 310 million instructions; 100 000 items in
// 3.2-4.2 s CPU against 4.6-4.7 s before, measured side by side at a load
// average of 9-24 (the goal is not met). About a third of the CPU time is
// the system writing the WAL: the identity index is keyed by a hash, so each
// page's items land on ~100 different index pages, each written whole.
// Schema version 4 (identity looked up by time, pictures of an item by
// address, the content kept only where the text does not give it): 310 ->
// 174 million instructions; 100 000 items in 0.79-0.81 s CPU (0.23-0.27 s of
// it in the system) against 2.14-2.33 s before, on an idle machine. Pages of
// 8 or 16 KiB instead of SQLite's 4 KiB made no difference here and cost
// about 1.5 points of the harvest's share (bench_harvest): the default
// stays. The feed's content is the text without its line breaks, as the
// parser reads it (it was the text with spaces for breaks, which no page
// gives).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "store/archive.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// Processor time of this process, which a busy machine inflates less than
// wall time.
double cpu_seconds() {
  return double(std::clock()) / CLOCKS_PER_SEC;
}

// The part of it spent in the system (writing the WAL, mostly).
double system_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// A feed like a real one: texts of 10 to 140 characters over a few lines,
// up to nine pictures, a comment block on every third item, 300 authors.
std::vector<StoredPage> make_pages(const Endpoints& e, int items) {
  std::mt19937 rng(20240601);
  const std::u32string alphabet =
      U"今天天气很好我们去公园散步吃了粽子看了电影心情不错朋友家人生活工作学习旅行风景美食";
  std::vector<UserPtr> authors;
  for (int i = 0; i < 300; ++i)
    authors.push_back(make_user(e, std::to_string(100000 + i), "好友" + std::to_string(i)));
  std::vector<StoredPage> pages;
  const DateTime top = make_datetime(2024, 6, 1, 12, 0);
  for (int n = 0; n < items; ++n) {
    if (n % 100 == 0) pages.push_back(StoredPage{n, {}, {}, false});
    std::string text;
    const int length = std::uniform_int_distribution<int>(10, 140)(rng);
    for (int c = 0; c < length; ++c) {
      if (c % 40 == 39) {
        text += '\n';
        continue;
      }
      const char32_t ch = alphabet[rng() % alphabet.size()];
      text += char(0xE0 | (ch >> 12));
      text += char(0x80 | ((ch >> 6) & 0x3F));
      text += char(0x80 | (ch & 0x3F));
    }
    text += " #" + std::to_string(n);
    FeedItem item;
    auto m = std::make_shared<Message>();
    m->user = authors[rng() % authors.size()];
    m->type = "来自手机";
    m->time = top - std::chrono::minutes(17 * n);
    // The list's content is the text's pieces without the line breaks, as the
    // parser reads it from the page.
    std::string content = text;
    std::erase(content, '\n');
    m->content = content;
    const int pictures = int(rng() % 10) - 4;
    for (int p = 0; p < pictures; ++p) {
      item.pictures.push_back("http://a1.qpic.cn/psc?/V" + std::to_string(n) + "_" + std::to_string(p) +
                              "/m&ek=1&kp=1");
    }
    if (!item.pictures.empty()) m->images = item.pictures.front();
    if (n % 3 == 0)
      m->comment = std::make_shared<Comment>(Comment{m->user, m->time, "好友1 ：赞 好友2 ：好看"});
    item.message = m;
    item.time_text = format_datetime_seconds(*m->time);
    item.text = text;
    pages.back().people.push_back(m->user);
    pages.back().items.push_back(std::move(item));
  }
  pages.back().reaches_end = true;
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path dir =
      argc > 2 ? fs::path(argv[2])
               : fs::temp_directory_path() / ("tessaly-bench-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const Endpoints endpoints = default_endpoints();
  const auto pages = make_pages(endpoints, items);
  const fs::path file = Archive::file_in(dir);

  {
    const auto start = Steady::now();
    const double cpu_start = cpu_seconds();
    const double system_start = system_seconds();
    Archive archive(file, ArchiveAccess::write);
    archive.set_owner("123456", "我");
    const auto harvest = archive.begin_harvest(HarvestMode::first);
    long long stored = 0;
    for (const StoredPage& page : pages) stored += archive.store_page(harvest, page).new_items;
    archive.end_harvest(harvest, RunOutcome::complete, 0);
    archive.complete_cycle(harvest);
    std::printf(
        "store %d items in %zu pages (one transaction each): %.3f s wall, %.3f s CPU (goal <= 1 s; %.3f s of "
        "it in the system), %lld new\n",
        items, pages.size(), seconds_since(start), cpu_seconds() - cpu_start, system_seconds() - system_start,
        stored);
    const auto index_start = Steady::now();
    const double index_cpu = cpu_seconds();
    while (archive.index_for_search() > 0) {
    }
    std::printf("full-text index of them, after the harvest: %.3f s wall, %.3f s CPU\n",
                seconds_since(index_start), cpu_seconds() - index_cpu);
  }
  std::printf("archive size: %.1f MB (with its WAL)\n",
              double(fs::file_size(file) +
                     (fs::exists(file.string() + "-wal") ? fs::file_size(file.string() + "-wal") : 0)) /
                  1e6);
  {
    const auto start = Steady::now();
    Archive archive(file, ArchiveAccess::read);
    const double opened = seconds_since(start);
    ArchiveFeed feed = archive.load_feed(endpoints);
    const double loaded = seconds_since(start);
    ContentState state;
    state.now_login_user = make_user(endpoints, "123456", "我");
    state.all_messages = std::move(feed.messages);
    state.friends = std::move(feed.friends);
    StatusLog log;
    clean_content(state, log);
    std::printf("open: %.3f s; open + load %zu messages: %.3f s; + cleanup: %.3f s\n", opened,
                state.all_messages.size(), loaded, seconds_since(start));
  }
  {
    Archive archive(file, ArchiveAccess::write);
    const auto start = Steady::now();
    const auto harvest = archive.begin_harvest(HarvestMode::update);
    const auto result = archive.store_page(harvest, pages.front());
    std::printf("update page of 100 known items: %.4f s, %d new\n", seconds_since(start), result.new_items);
  }
  if (argc <= 2) fs::remove_all(dir);
  return 0;
}
