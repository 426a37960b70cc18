// SPDX-License-Identifier: GPL-3.0-or-later
// Times the archive's search and timeline over 100 000 items: queries of
// one, two and three or more characters (first page of 50, as the window
// asks), then the months, the year summaries and "那年今日". With a third
// argument the content modules hold that many entries besides (half 说说
// with comments and a reply, a quarter board messages, a quarter blogs).
// Goals: p95 at most 30 ms for each length of query; the timeline of
// 100 000 items at most 200 ms, also when nothing has been read yet.
//
//   bench_search [items] [directory] [module entries]
//
// Prints one line per figure. The archive is made in a fresh directory (by
// default under the system's temporary directory) and removed afterwards; a
// directory given is kept, and an archive already in it is used as it is.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/archive.hpp"
#include "store/blog_state.hpp"
#include "store/board_state.hpp"
#include "store/posts_state.hpp"
#include "store/search.hpp"
#include "store/timeline.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Texts of 10 to 140 characters from a few hundred common characters with
// now and then a Latin word, over ten years; 300 authors, a comment on
// every third item, pictures on every fourth.
void fill(Archive& archive, int items) {
  std::mt19937 rng(20240601);
  const std::u32string alphabet =
      U"今天天气很好我们去公园散步吃了粽子看了电影心情不错朋友家人生活工作学习旅行风景美食的一是不在人有这中"
      U"大为上个国"
      U"我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之"
      U"进着等部度"
      U"家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那"
      U"社义事平形"
      U"相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者"
      U"最立代想已";
  const std::vector<std::string> words = {"Hello", "WORLD", "coffee", "Java", "summer", "OK"};
  std::vector<std::pair<std::string, std::string>> authors;
  for (int i = 0; i < 300; ++i) authors.emplace_back(std::to_string(100000 + i), "好友" + std::to_string(i));
  const Endpoints endpoints = default_endpoints();
  const std::int64_t run = archive.begin_harvest(HarvestMode::first);
  const DateTime top = make_datetime(2024, 6, 1, 12, 0);
  StoredPage page;
  for (int n = 0; n < items; ++n) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(10, 140)(rng);
    for (int c = 0; c < length; ++c) {
      if (rng() % 60 == 0) {
        text += " " + words[rng() % words.size()] + " ";
      } else {
        text += utf8(alphabet[rng() % alphabet.size()]);
      }
    }
    const auto& [uin, name] = authors[rng() % authors.size()];
    FeedItem item;
    auto m = std::make_shared<Message>();
    m->user = make_user(endpoints, uin, name);
    m->time = top - std::chrono::minutes(53 * n);  // about ten years for 100 000 items
    m->content = text;
    if (n % 3 == 0) {
      std::string comment = "评论";
      for (int c = 0; c < 12; ++c) comment += utf8(alphabet[rng() % alphabet.size()]);
      m->comment = std::make_shared<Comment>(Comment{m->user, m->time, comment});
    }
    if (n % 4 == 0) item.pictures = {"http://img.test/" + std::to_string(n) + "/m/a.jpg"};
    item.message = m;
    item.time_text = format_datetime_seconds(*m->time);
    item.text = text;
    page.items.push_back(std::move(item));
    page.people.push_back(m->user);
    if (page.items.size() == 200 || n + 1 == items) {
      page.reaches_end = n + 1 == items;
      archive.store_page(run, page);
      page = StoredPage{n + 1, {}, {}, false};
    }
  }
  archive.end_harvest(run, RunOutcome::complete, 0);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void time_queries(ArchiveSearch& searcher, const char* label, const std::vector<std::string>& texts) {
  std::vector<double> times;
  std::int64_t matches = 0;
  for (int round = 0; round < 20; ++round) {
    for (const std::string& text : texts) {
      SearchQuery query;
      query.text = text;
      const auto start = Steady::now();
      const SearchPage page = searcher.search(query);
      times.push_back(ms_since(start));
      if (round == 0) matches += page.total;
    }
  }
  std::printf(
      "search %-14s p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  (%zu queries, %lld matches per round)\n", label,
      percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0), times.size(),
      static_cast<long long>(matches));
}

template <typename F>
void time_step(const char* label, F step) {
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) {
    const auto start = Steady::now();
    step();
    times.push_back(ms_since(start));
  }
  std::printf("%-28s p50 %6.1f ms  max %6.1f ms\n", label, percentile(times, 0.5), percentile(times, 1.0));
}

}  // namespace

// Texts of 20 to 200 characters of the same alphabet.
std::string module_text(std::mt19937& rng, const std::u32string& alphabet) {
  std::string text;
  const int length = std::uniform_int_distribution<int>(20, 200)(rng);
  for (int c = 0; c < length; ++c) text += utf8(alphabet[rng() % alphabet.size()]);
  return text;
}

void fill_modules(Archive& archive, int entries) {
  std::mt19937 rng(20240602);
  const std::u32string alphabet =
      U"今天天气很好我们去公园散步吃了粽子看了电影心情不错朋友家人生活工作学习旅行风景美食";
  const long long top = unix_from_local(make_datetime(2024, 6, 1, 12, 0));
  sql::Db& db = archive.database();
  prepare_posts_tables(archive);
  std::vector<PostToStore> posts;
  for (int n = 0; n < entries / 2; ++n) {
    PostToStore post;
    post.post.tid = "bench" + std::to_string(n);
    post.post.created_time = top - 7919LL * n;
    post.post.content = module_text(rng, alphabet);
    post.post.comment_count = 3;
    post.comments_whole = true;
    for (int c = 0; c < 3; ++c) {
      PostComment comment{std::to_string(c), "100001", "好友1", module_text(rng, alphabet), top, {}, {}};
      if (c == 0) comment.replies.push_back({"r", "100000", "好友0", module_text(rng, alphabet), top});
      post.post.comments.push_back(std::move(comment));
    }
    posts.push_back(std::move(post));
    if (posts.size() == 500) {
      store_posts_page(archive, posts, {HarvestMode::first, n, false});
      posts.clear();
    }
  }
  store_posts_page(archive, posts, {HarvestMode::first, entries / 2, true});
  board_state::prepare(db);
  std::vector<BoardMessage> messages;
  for (int n = 0; n < entries / 4; ++n) {
    BoardMessage m;
    m.id = std::to_string(n);
    m.uin = std::to_string(100000 + n % 300);
    m.nickname = "好友" + std::to_string(n % 300);
    m.text = m.markup = module_text(rng, alphabet);
    m.time = top - 15013LL * n;
    BoardEntry reply;
    reply.uin = "100000";
    reply.nickname = "好友0";
    reply.text = reply.markup = module_text(rng, alphabet);
    m.replies.push_back(reply);
    messages.push_back(std::move(m));
  }
  board_state::store_page(db, messages, entries / 4);
  blog_state::prepare(db);
  for (int n = 0; n < entries / 4; ++n) {
    const std::string id = std::to_string(n);
    blog_state::store_summary(db, {id, "日志" + id, top - 86400LL * n, "生活", 0});
    std::string html;
    for (int p = 0; p < 8; ++p) html += "<p>" + module_text(rng, alphabet) + "</p>";
    blog_state::store_body(db, id, {"日志" + id, top - 86400LL * n, "生活", html}, {});
  }
}

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path dir =
      argc > 2 ? fs::path(argv[2])
               : fs::temp_directory_path() / ("tessaly-bench-search-" + std::to_string(::getpid()));
  const bool keep = argc > 2;  // a given directory is kept, and its archive reused
  const int module_entries = argc > 3 ? std::atoi(argv[3]) : 0;
  const fs::path file = Archive::file_in(dir);
  if (!keep || !fs::exists(file)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto start = Steady::now();
    Archive archive(file, ArchiveAccess::write);
    archive.set_owner("100000", "好友0");
    fill(archive, items);
    while (archive.index_for_search() > 0) {  // as after a harvest
    }
    if (module_entries > 0) fill_modules(archive, module_entries);
    std::printf("archive of %d items and %d module entries written in %.1f s\n", items, module_entries,
                ms_since(start) / 1000);
  }
  Archive archive(file, ArchiveAccess::read);
  ArchiveSearch searcher(archive);
  {
    const auto start = Steady::now();
    searcher.people();  // the first call reads the items, without their texts
    std::printf("items read into memory (no texts) in %.1f ms\n", ms_since(start));
    const auto first = Steady::now();
    SearchQuery query;
    query.text = "粽";
    searcher.search(query);  // a short text reads the texts too
    std::printf("first 1-character query, texts read into memory: %.1f ms\n", ms_since(first));
  }
  time_queries(searcher, "1 character", {"粽", "的", "军", "K", "x"});
  time_queries(searcher, "2 characters", {"粽子", "天气", "Ok", "军事", "好友"});
  time_queries(searcher, "3+ characters", {"吃了粽", "hello", "coffee", "天气很好", "好友12"});
  time_step("timeline (all kinds)", [&] { searcher.items_per_month(); });
  time_step("timeline (own posts)", [&] { searcher.items_per_month(ItemKind::own); });
  time_step("year summaries", [&] { searcher.year_summaries(); });
  time_step("on this day", [&] { searcher.on_this_day(make_datetime(2024, 5, 20)); });
  time_step("timeline, items read first", [&] { items_per_month(archive); });
  if (!keep) fs::remove_all(dir);
  return 0;
}
