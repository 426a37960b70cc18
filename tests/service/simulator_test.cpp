// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parsing/feed_page.hpp"
#include "service/http_client.hpp"
#include "tools/zone_sim/feed_generator.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace tessaly::sim;

namespace {

// Checks the generated feed against the reader that has to understand it. A feed made from a seed
// and this fixed clock is rendered as an escaped page, decoded by process_old_html and taken apart
// by extract_items, and the messages must match the values each generated item expects. Generator
// and reader get the same clock, because day names such as "今天" only resolve to the same date when
// both agree on now. The last test fetches from a running simulator instead and then reads its
// record of requests.
DateTime fixed_now() {
  return make_datetime(2024, 3, 6, 12, 0, 0);
}

// The image address is only compared as text in the generator tests, so nothing needs to listen
// there. The flavour is left alone; the demo test sets it itself.
FeedOptions varied(std::size_t size, std::uint64_t seed = 7) {
  FeedOptions o;
  o.size = size;
  o.seed = seed;
  o.clock = &fixed_now;
  o.image_base = "http://127.0.0.1:9";
  return o;
}

// Moves on by one byte after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The timeouts make a server that does not answer fail the test instead of blocking it.
HttpResponse fetch(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.connect_timeout = std::chrono::seconds(2);
  r.read_timeout = std::chrono::seconds(5);
  return http_get(r);
}

}  // namespace

TEST(FeedGenerator, SameSeedSameFeed) {
  const Feed a = generate_feed(varied(120, 3)), b = generate_feed(varied(120, 3)),
             c = generate_feed(varied(120, 4));
  ASSERT_EQ(a.items.size(), 120u);
  for (std::size_t i = 0; i < a.items.size(); ++i) EXPECT_EQ(a.items[i].html, b.items[i].html);
  std::size_t same = 0;
  for (std::size_t i = 0; i < a.items.size(); ++i) same += a.items[i].html == c.items[i].html;
  // Another seed may still produce a few equal items by chance, so up to nine of the 120 are
  // accepted.
  EXPECT_LT(same, 10u);
}

// Each counter stands for one awkward shape of item and must end above zero. The feed has to be
// large enough for the rarer shapes to turn up, so a smaller size can break this test without any
// fault in the generator.
TEST(FeedGenerator, VariedFeedCoversTheAwkwardCases) {
  const Feed feed = generate_feed(varied(600));
  std::size_t no_link = 0, short_link = 0, no_author = 0, no_text = 0, nbsp = 0, astral = 0, markup = 0,
              leave = 0, forward = 0, own = 0, m_kind = 0, bang_kind = 0, comments = 0, repeats = 0;
  std::set<std::string> forms, texts;
  for (const auto& item : feed.items) {
    no_link += item.has_author && !item.link_attribute;
    short_link += item.link_attribute && item.link_attribute->size() <= 9;
    no_author += !item.has_author;
    no_text += item.time_text && !item.text;
    if (item.text) {
      nbsp += item.text->find("\u00a0") != std::string::npos;
      astral += item.text->find("😀") != std::string::npos;
      markup += item.text->find_first_of("<>&\"'") != std::string::npos;
      leave += item.text->find("留言") != std::string::npos;
      forward += item.text->find("转发") != std::string::npos;
      own += item.text->find("测试用户 ：") != std::string::npos;
      // insert() reports false for a text already in the set, so this counts items that repeat an
      // earlier text.
      repeats += !texts.insert(*item.text).second;
    }
    if (item.image_src) {
      m_kind += item.image_src->find("/m&ek=1&kp=1") != std::string::npos;
      bang_kind += item.image_src->find("!/m/") != std::string::npos;
    }
    comments += item.comment_time_text.has_value();
    const std::string& t = *item.time_text;
    // The day names must open the text, while "年" may stand anywhere in it. What matches none of
    // them counts as month and day, so the five distinct labels required below mean that each form
    // occurred.
    forms.insert(t.find("今天") == 0                 ? "today"
                 : t.find("昨天") == 0               ? "yesterday"
                 : t.find("前天") == 0               ? "before yesterday"
                 : t.find("年") != std::string::npos ? "full date"
                                                     : "month day");
  }
  for (auto n : {no_link, short_link, no_author, no_text, nbsp, astral, markup, leave, forward, own, m_kind,
                 bang_kind, comments, repeats})
    EXPECT_GT(n, 0u);
  EXPECT_EQ(forms.size(), 5u);
}

TEST(FeedGenerator, PagesWrapEveryItemForTheReader) {
  const Feed feed = generate_feed(varied(40));
  // Takes 30 items from offset 5, so a reader that ignored the offset would show up in the
  // comparison below.
  const std::string page = render_feed_page(feed.items, 5, 30, "123456789");
  // Escaped markup: no raw angle brackets or double quotes in the payload.
  EXPECT_EQ(page.find('<'), std::string::npos);
  EXPECT_NE(page.find("\\x3Cli class=\\x22f-single f-s-s\\x22\\x3E"), std::string::npos);
  // Counted before and after decoding: 30 payload entries must become 30 list items, none lost or
  // merged.
  EXPECT_EQ(count_of(page, "html:'"), 30u);

  const std::string html = process_old_html(page);
  EXPECT_EQ(count_of(html, "<li class=\"f-single f-s-s\">"), 30u);
  std::vector<MessagePtr> messages;
  ItemSink sink;
  // Friends are not checked here, but the sink still gets a callback for them.
  sink.on_friend = [](UserPtr) {};
  sink.on_message = [&](MessagePtr m) { messages.push_back(std::move(m)); };
  extract_items(html, default_endpoints(), sink, &fixed_now);
  // Must stop the test on failure, because the loop indexes the messages up to 29.
  ASSERT_EQ(messages.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    // Message i belongs to item 5 + i, which also checks that the reader keeps the page's order.
    const GeneratedItem& item = feed.items[5 + i];
    SCOPED_TRACE("item " + std::to_string(5 + i));
    EXPECT_EQ(messages[i]->content, item.expected_content);
    EXPECT_EQ(messages[i]->images, item.expected_image);
    // The time is compared only for items that carry both a time and a text.
    if (item.has_time_and_text) {
      EXPECT_EQ(messages[i]->time, item.time);
    }
    if (item.comment_text) {
      ASSERT_TRUE(messages[i]->comment);
      EXPECT_EQ(messages[i]->comment->content, item.comment_text);
    }
  }
}

TEST(FeedGenerator, APagePastTheEndHoldsNoItemAndNoImgText) {
  const Feed feed = generate_feed(varied(10));
  // Covers an offset exactly at the end of the ten items, one far beyond it, and the page rendered
  // without any feed.
  for (const auto& page : {render_feed_page(feed.items, 10, 10, "1"),
                           render_feed_page(feed.items, 500, 100, "1"), render_empty_feed_page("1")}) {
    // Searches for the bare letters, so even a script name or an attribute containing "img" would
    // fail.
    EXPECT_EQ(page.find("img"), std::string::npos);
    EXPECT_EQ(process_old_html(page).find("li"), std::string::npos);
  }
}

TEST(FeedGenerator, DemoFeedHasPicturesFromTheSimulator) {
  FeedOptions o = varied(300);
  o.flavour = FeedFlavour::demo;
  o.image_base = "http://127.0.0.1:4321";
  const Feed feed = generate_feed(o);
  std::size_t pictures = 0, comments = 0;
  for (const auto& item : feed.items) {
    if (item.image_src) {
      ++pictures;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(item.image_src->rfind("http://127.0.0.1:4321/", 0), 0u);
    }
    comments += item.comment_text.has_value();
    // An item must have something to show: one without text needs a picture, and the markup check
    // does not apply to it.
    if (!item.text) {  // a post of pictures only
      EXPECT_TRUE(item.image_src);
      continue;
    }
    EXPECT_EQ(item.text->find_first_of("<>&"), std::string::npos);
  }
  EXPECT_GT(pictures, 60u);
  EXPECT_GT(comments, 60u);
  EXPECT_GE(feed.friends.size(), 6u);
}

TEST(Simulator, ServesImagesQuotationAndAnnouncement) {
  SimulatorOptions so;
  so.feed.flavour = FeedFlavour::demo;
  so.feed.size = 50;
  ZoneSimulator simulator(so);
  simulator.start();
  const Endpoints e = simulator.endpoints();

  const std::string png = "\x89PNG\r\n\x1a\n";
  // Must stay the first request, since the record is checked at index 0 below.
  EXPECT_EQ(fetch(e.avatar_host + "/g?b=qq&nk=42&s=100").body.substr(0, 8), png);
  std::size_t checked = 0;
  for (const auto& item : simulator.feed().items) {
    // Two items with pictures are enough; the rest are skipped.
    if (!item.image_src || checked == 2) continue;
    // "/qzone_pic/..." addresses give JPEG, "/psc/..." ones PNG.
    const bool jpeg = item.image_src->find("/qzone_pic/") != std::string::npos;
    // Fetches both the address written in the feed and the one the reader is expected to derive
    // from it.
    for (const auto& url : {*item.image_src, *item.expected_image}) {
      const HttpResponse r = fetch(url);
      EXPECT_EQ(r.status, 200) << url;
      if (jpeg) {
        EXPECT_EQ(r.body.substr(0, 3), "\xFF\xD8\xFF") << url;
      } else {
        EXPECT_EQ(r.body.substr(0, 8), png) << url;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2u);

  const auto quote = nlohmann::json::parse(fetch(e.quote_url).body);
  EXPECT_TRUE(quote["hitokoto"].is_string());
  EXPECT_TRUE(quote["from"].is_string());
  const HttpResponse md = fetch(e.announcement_url);
  EXPECT_EQ(md.status, 200);
  EXPECT_EQ(md.body.rfind("# ", 0), 0u);

  const auto recorded = simulator.requests();
  // One avatar, two addresses for each of two items, the quotation and the announcement: 1 + 4 + 2
  // = 7.
  ASSERT_GE(recorded.size(), 7u);
  EXPECT_EQ(recorded[0].path, "/g");
  EXPECT_EQ(recorded[0].query_value("nk"), "42");
}
