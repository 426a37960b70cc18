// SPDX-License-Identifier: GPL-3.0-or-later
// Payload extraction and item extraction on feeds pages of 100 items, one
// core: pages from the simulator's generator (the "varied" flavour with every
// markup variant, and the "demo" flavour with plain Chinese texts), and a
// heavier synthetic page with longer items built here.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <random>
#include <string>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"
#include "tools/zone_sim/feed_generator.hpp"

using namespace tessaly;

namespace {

// A fixed "now", handed to the page generator and the extractor alike, so relative dates such as
// 今天 resolve to the same day on every run.
DateTime bench_now() {
  return make_datetime(2024, 6, 1, 12, 0, 0);
}

// The second parameter counts pieces, not bytes: out of 25 rolls one gives a comma, one a space,
// one the entity &nbsp; and 22 a Chinese character of three bytes. The entity makes the parser
// decode something inside the text.
std::string random_text(std::mt19937_64& rng, std::size_t chars) {
  std::string s;
  for (std::size_t i = 0; i < chars; ++i) {
    const unsigned roll = unsigned(rng() % 25);
    if (roll == 0) {
      s += "，";
    } else if (roll == 1) {
      s += ' ';
    } else if (roll == 2) {
      s += "&nbsp;";
    } else {
      // The modulus leaves out its upper end, so the code points run from 0x4E00 to 0x9FA4. All of
      // them lie in the range that UTF-8 writes as three bytes, which is why the next lines need
      // no other case.
      const char32_t c = 0x4E00 + char32_t(rng() % (0x9FA5 - 0x4E00));
      // For 0x4E00 the three bytes come out as E4, B8 and 80: the top four bits, the middle six
      // and the low six, each under its UTF-8 marker bits.
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// One feed item in the service's markup.
std::string item_html(std::mt19937_64& rng, std::size_t index) {
  const std::string uin = std::to_string(100000000 + rng() % 900000);
  const std::string name = random_text(rng, 2 + rng() % 6);
  // Five date forms: relative days, a month and day without a year, and a full date, one of them
  // with an entity in place of the space. The pick is random and has no tie to the abstime that
  // feed_page writes for the entry.
  static const char* times[] = {"今天 12:30", "昨天&nbsp;08:05", "前天 23:59", "3月1日 09:00",
                                "2019年12月31日 23:59"};
  std::string h;
  // The index closes the id, so two items of a page differ in id even when they draw the same uin.
  h += "<li class=\"f-single f-s-s\" id=\"fct_" + uin + "_311_0_" + std::to_string(index) +
       "\"><div class=\"f-single-head f-aside\"><div class=\"f-head-info\">"
       "<div class=\"user-pto\"><a href=\"http://user.qzone.qq.com/" +
       uin + "\" class=\"f-s-a q_namecard\" link=\"nameCard_" + uin +
       "\"><img src=\"http://qlogo.test/g?b=qq&nk=" + uin +
       "&s=100\" alt=\"头像\"></a></div><div class=\"user-info\"><div class=\"f-nick\">"
       "<a href=\"http://user.qzone.qq.com/" +
       uin + "\" class=\"f-name q_namecard\" link=\"nameCard_" + uin + "\">" + name +
       "</a></div><div class=\"info-detail\">" + times[rng() % 5] +
       "</div></div></div><div class=\"f-single-top\"><span class=\"ui-mr10 state\">发表了说说"
       "</span></div></div><div class=\"f-single-content f-wrap\"><div class=\"f-item\">"
       "<div class=\"f-info\"><div class=\"txt-box\"><p class=\"txt-box-title ellipsis-one\">" +
       random_text(rng, 10 + rng() % 120) + "</p></div></div>";
  // About half the items get a picture, and further down about two thirds a comment, so the items
  // of a page differ in structure as well as in length.
  if (rng() % 2 == 0) {
    h += "<div class=\"img-box\"><a class=\"img-item\" href=\"javascript:;\"><img "
         "src=\"http://a1.qpic.test/psb?/V1" +
         std::to_string(rng()) + "/m&ek=1&kp=1\" class=\"img\" onload=\"x()\"></a></div>";
  }
  h += "</div></div><div class=\"f-single-foot\"><div class=\"f-like-list\"><a class=\"item\">" +
       random_text(rng, 3) + "</a> 等 " + std::to_string(rng() % 100) + " 人觉得很赞</div>";
  if (rng() % 3 != 0) {
    h += "<div class=\"comments-content font-b\"><a class=\"nickname\">" + random_text(rng, 3) +
         "</a>&nbsp;:&nbsp;" + random_text(rng, 5 + rng() % 40) +
         "<div class=\"comments-op\"><span class=\"ui-mr10 state\">昨天 10:00</span></div></div>";
  }
  h += "<!-- foot --></div></li>";
  return h;
}

// The service's escaping of HTML inside html:'...'.
std::string escape(const std::string& html) {
  // The result goes between single quotes, so a bare ' would end the string early. <a href="x">
  // becomes \x3Ca href=\x22x\x22>, with > left as it is. A backslash would pass through unchanged;
  // item_html writes none.
  std::string out;
  for (const char c : html) {
    if (c == '<') {
      out += "\\x3C";
    } else if (c == '"') {
      out += "\\x22";
    } else if (c == '/') {
      out += "\\/";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

// A heavier feeds answer with `count` items: longer texts, more markup.
std::string feed_page(std::size_t count, std::uint64_t seed) {
  // The seed is fixed by the caller, so repeated runs of the program measure the same page.
  std::mt19937_64 rng(seed);
  // The outer object has quoted keys, but the inner one and its entries have bare keys and
  // single-quoted strings: a JavaScript literal, which a strict JSON parser would refuse.
  std::string body = "_Callback({\"code\":0,\"subcode\":0,\"message\":\"\",\"default\":0,\"data\":{data:[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) body += ",";
    // Each entry is an hour older than the one before: entry 0 has abstime 1700000000, entry 1 has
    // 1699996400.
    body += "{appid:'311',typeid:'0',key:'" + std::to_string(rng()) + "',abstime:'" +
            std::to_string(1700000000 - i * 3600) + "',html:'" + escape(item_html(rng, i)) +
            "',opuin:'123456789',uin:'123456789',nickname:'x'}";
  }
  body += "],main:{attach:'',hasMoreFeeds:true}}});";  // a fixed trailer
  return body;
}

// Used both to build the pages and to work out how many items each benchmark must have seen, so
// the two can't drift apart.
constexpr std::size_t page_items = 100;

// The values are the benchmark arguments and index both pages in page_body and names in label. A
// new source needs an entry in both arrays, at the same position, and a wider DenseRange below.
enum Source { varied = 0, demo = 1, synthetic = 2 };

// The feed is exactly one page long, so rendering from position 0 covers all of it.
std::string generated_page(sim::FeedFlavour flavour) {
  sim::FeedOptions options;
  options.size = page_items;
  options.seed = 3;
  options.flavour = flavour;
  options.clock = &bench_now;
  const sim::Feed feed = sim::generate_feed(options);
  return sim::render_feed_page(feed.items, 0, page_items, options.owner_uin);
}

// All three pages are built together on the first call and then kept until the program ends, so
// the returned reference stays valid. The benchmarks call this before their timed loop, which
// keeps generation out of the figures. The index isn't checked: it must be 0 to 2.
const std::string& page_body(std::int64_t source) {
  static const std::string pages[] = {generated_page(sim::FeedFlavour::varied),
                                      generated_page(sim::FeedFlavour::demo), feed_page(page_items, 7)};
  return pages[source];
}

void label(benchmark::State& state) {
  static const char* names[] = {"varied", "demo", "synthetic"};
  state.SetLabel(names[state.range(0)]);
}

void BM_ProcessOldHtml(benchmark::State& state) {
  const std::string& body = page_body(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(process_old_html(body));
  state.SetBytesProcessed(std::int64_t(state.iterations() * body.size()));
  label(state);
}

// A bare libxml2 parse of the page's HTML, for comparison.
void BM_LibxmlParseOnly(benchmark::State& state) {
  // Extracted once before the loop, so only the parse is timed. The byte rate below therefore
  // refers to this HTML and not to the raw answer.
  const std::string html = process_old_html(page_body(state.range(0)));
  for (auto _ : state) {
    // RECOVER makes the parser build a tree from faulty markup too, NONET forbids network access,
    // and the last two flags keep messages from being printed.
    xmlDoc* doc =
        htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    benchmark::DoNotOptimize(doc);
    // Freeing is inside the timed loop, so the figure covers building and releasing the tree;
    // without it each iteration would leak a whole document.
    xmlFreeDoc(doc);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * page_items));
  state.SetBytesProcessed(std::int64_t(state.iterations() * html.size()));
  label(state);
}

void BM_ExtractItems(benchmark::State& state) {
  const std::string html = process_old_html(page_body(state.range(0)));
  const Endpoints endpoints{};
  std::size_t seen = 0;
  ItemSink sink;
  // The message is dropped as soon as it is counted, so its destruction is part of the measured
  // time.
  sink.on_message = [&](MessagePtr) { ++seen; };
  for (auto _ : state) extract_items(html, endpoints, sink, &bench_now);
  // The counter runs on over all iterations: 50 iterations must have seen 5000 messages. A fast
  // time reached by skipping items is thus reported as an error.
  if (seen != state.iterations() * page_items) state.SkipWithError("items missing");
  state.SetItemsProcessed(std::int64_t(state.iterations() * page_items));
  state.SetBytesProcessed(std::int64_t(state.iterations() * html.size()));
  label(state);
}

// What the harvest does with each page: payload, then items.
void BM_PayloadAndItems(benchmark::State& state) {
  const std::string& body = page_body(state.range(0));
  const Endpoints endpoints{};
  std::size_t seen = 0;
  ItemSink sink;
  sink.on_friend = [](UserPtr) {};
  sink.on_message = [&](MessagePtr) { ++seen; };
  // Both stages run inside the loop, and the byte rate is taken from the raw body, as in
  // BM_PageItems, so the rates of these two can be compared directly.
  for (auto _ : state) extract_items(process_old_html(body), endpoints, sink, &bench_now);
  if (seen != state.iterations() * page_items) state.SkipWithError("items missing");
  state.SetItemsProcessed(std::int64_t(state.iterations() * page_items));
  state.SetBytesProcessed(std::int64_t(state.iterations() * body.size()));
  label(state);
}

// What the harvest does with each page now: every payload entry parsed on
// its own and read in full (the archive's forms too), items counted.
void BM_PageItems(benchmark::State& state) {
  const std::string& body = page_body(state.range(0));
  const Endpoints endpoints{};
  std::size_t seen = 0;
  ItemSink sink;
  sink.on_friend = [](UserPtr) {};
  sink.on_item = [&](FeedItem) { ++seen; };
  for (auto _ : state) {
    const PageReading reading = read_page_items(body, endpoints, sink, &bench_now);
    // Checked on every page, apart from the total below, so entries the reader itself reports as
    // lost fail the run too.
    if (reading.lost() != 0) state.SkipWithError("items lost");
  }
  if (seen != state.iterations() * page_items) state.SkipWithError("items missing");
  state.SetItemsProcessed(std::int64_t(state.iterations() * page_items));
  state.SetBytesProcessed(std::int64_t(state.iterations() * body.size()));
  label(state);
}

}  // namespace

// DenseRange(0, 2) runs each benchmark once for each Source value, and the label names the page in
// the output.
BENCHMARK(BM_ProcessOldHtml)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibxmlParseOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractItems)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PayloadAndItems)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageItems)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
