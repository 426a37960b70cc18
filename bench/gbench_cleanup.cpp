// SPDX-License-Identifier: GPL-3.0-or-later
// clean_content on 10 000 and 100 000 messages.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"

using namespace tessaly;

namespace {

// A harvest-like state: a few thousand authors, texts of 10 to 80 Chinese
// characters, about one item in five repeated, a tenth guest-book messages
// and forwards each, a fifth naming the user. As after a harvest, every item
// has its own author object, also appended to friends, and the items come
// newest first.
struct Template {
  std::vector<UserPtr> authors;
  struct Item {
    std::size_t author;
    std::string content;
    DateTime time;
  };
  std::vector<Item> items;
};

Template make_template(std::size_t count) {
  const Endpoints endpoints{};
  std::mt19937_64 rng(42);
  Template t;
  const std::size_t author_count = std::max<std::size_t>(50, count / 20);
  for (std::size_t i = 0; i < author_count; ++i)
    t.authors.push_back(make_user(endpoints, std::to_string(100000 + i), "好友" + std::to_string(i)));
  // Characters drawn from the common CJK block, with some punctuation and
  // Latin letters.
  auto append_char = [&](std::string& s) {
    const unsigned roll = unsigned(rng() % 20);
    if (roll == 0) {
      s += "，";
    } else if (roll == 1) {
      s += char('a' + rng() % 26);
    } else {
      const char32_t c = 0x4E00 + char32_t(rng() % (0x9FA5 - 0x4E00));
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  };
  const DateTime start = make_datetime(2024, 1, 1);
  for (std::size_t i = 0; i < count; ++i) {
    Template::Item item;
    item.author = rng() % author_count;
    if (i > 10 && rng() % 5 == 0) {
      item.content = t.items[rng() % t.items.size()].content;  // a repeat
    } else {
      const int roll = int(rng() % 10);
      if (roll == 0) item.content = "好友留言：";
      if (roll == 1) item.content = "转发：";
      if (roll == 2 || roll == 3) item.content = "测试用户 ：";
      const std::size_t n = 10 + rng() % 70;
      for (std::size_t w = 0; w < n; ++w) append_char(item.content);
      item.content += "#";
      item.content += std::to_string(i);
    }
    // The feed lists items newest first; a few arrive out of order.
    item.time = start - std::chrono::minutes(i * 7) +
                (rng() % 50 == 0 ? std::chrono::minutes(rng() % 100000) : std::chrono::minutes(0));
    t.items.push_back(std::move(item));
  }
  return t;
}

void fill(ContentState& state, const Template& t) {
  state.reset_save_content();
  state.now_login_user = make_user(Endpoints{}, "123456789", "测试用户");
  state.all_messages.reserve(t.items.size());
  state.friends.reserve(t.items.size());
  const Endpoints endpoints{};
  for (const auto& item : t.items) {
    auto m = std::make_shared<Message>();
    const User& author = *t.authors[item.author];
    m->user = make_user(endpoints, author.uin, author.username);
    m->content = item.content;
    m->time = item.time;
    state.friends.push_back(m->user);
    state.all_messages.push_back(std::move(m));
  }
}

void BM_CleanContent(benchmark::State& bench) {
  const Template t = make_template(std::size_t(bench.range(0)));
  StatusLog log;
  ContentState state;
  for (auto _ : bench) {
    bench.PauseTiming();
    fill(state, t);
    bench.ResumeTiming();
    clean_content(state, log);
    benchmark::DoNotOptimize(state.other.data());
  }
  bench.SetItemsProcessed(std::int64_t(bench.iterations()) * bench.range(0));
  bench.counters["kept"] = double(state.all_messages.size());
}

}  // namespace

BENCHMARK(BM_CleanContent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
