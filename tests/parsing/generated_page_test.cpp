// SPDX-License-Identifier: GPL-3.0-or-later
// Whole feeds answers from the simulator's generator, read end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"
#include "parsing/time_text.hpp"
#include "tools/zone_sim/feed_generator.hpp"

using namespace tessaly;

namespace {

// Lets the simulator generate feeds whose items carry their own expected values, renders them as
// answers of up to 100 items, parses these and compares item by item. read_page() collects authors
// and list records and expect_item() checks one record, while the last test reads full FeedItem
// values through on_item. Size and seed are fixed, and generator and parser share this clock, so
// relative times resolve alike on both sides. Its fraction of a second matters: it tells a parsed
// minute from a fallback to now.
DateTime fixed_now() {
  return make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}

// friends has entries only for items with an author, so it can be shorter than messages and the
// two do not share an index.
struct PageResult {
  std::vector<UserPtr> friends;
  std::vector<MessagePtr> messages;
};

PageResult read_page(const std::string& body) {
  PageResult r;
  ItemSink sink;
  sink.on_friend = [&](UserPtr u) { r.friends.push_back(std::move(u)); };
  sink.on_message = [&](MessagePtr m) { r.messages.push_back(std::move(m)); };
  Endpoints endpoints;
  // Fixed host names let expect_item() compare the whole avatar address.
  endpoints.avatar_host = "http://avatar.test";
  endpoints.profile_host = "https://user.test";
  extract_items(process_old_html(body), endpoints, sink, &fixed_now);
  return r;
}

// A failed ASSERT leaves only this helper; the caller's loop goes on with the next item, and the
// trace tells which one failed.
void expect_item(const sim::GeneratedItem& want, const Message& got, const std::string& where) {
  SCOPED_TRACE(where);
  if (want.has_author) {
    ASSERT_TRUE(got.user);
    EXPECT_EQ(got.user->uin, want.expected_uin);
    EXPECT_EQ(got.user->username, want.author_name);
    EXPECT_EQ(got.user->avatar_url, "http://avatar.test/g?b=qq&nk=" + want.expected_uin + "&s=100");
  } else {
    EXPECT_FALSE(got.user);
  }
  EXPECT_EQ(got.type, want.state);
  // One flag covers both values, because a list record gets its time and content together or not
  // at all.
  if (want.has_time_and_text) {
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.content, want.expected_content);
  } else {
    EXPECT_FALSE(got.time);
    EXPECT_FALSE(got.content);
  }
  EXPECT_EQ(got.images, want.expected_image);
  if (want.comment_text) {
    ASSERT_TRUE(got.comment);
    EXPECT_EQ(got.comment->content, want.comment_text);
    // Compares the pointers: the comment has to share the message's user object, not hold an equal
    // copy.
    EXPECT_EQ(got.comment->user, got.user);
    ASSERT_TRUE(got.comment->time);
    // Read from its text, not the fallback "now" (which has a sub-second part).
    EXPECT_EQ(got.comment->time->time_since_epoch() % std::chrono::minutes{1}, std::chrono::microseconds{0});
  } else {
    EXPECT_FALSE(got.comment);
  }
}

}  // namespace

TEST(GeneratedPage, EveryItemOfEveryPageIsReadAsGenerated) {
  for (const auto flavour : {sim::FeedFlavour::varied, sim::FeedFlavour::demo}) {
    sim::FeedOptions options;
    options.size = 250;
    options.seed = 11;
    options.flavour = flavour;
    options.clock = &fixed_now;
    const sim::Feed feed = sim::generate_feed(options);
    ASSERT_EQ(feed.items.size(), 250u);
    std::size_t read = 0;
    // 250 items give pages at 0, 100 and 200, the last with only 50 items, which is why the
    // expected size is a minimum.
    for (std::size_t offset = 0; offset < feed.items.size(); offset += 100) {
      const std::string body = sim::render_feed_page(feed.items, offset, 100, options.owner_uin);
      const PageResult r = read_page(body);
      const std::size_t expected = std::min<std::size_t>(100, feed.items.size() - offset);
      ASSERT_EQ(r.messages.size(), expected) << "page at " << offset;
      // A separate index into friends, moved on only by items that have an author.
      std::size_t authors = 0;
      for (std::size_t i = 0; i < expected; ++i) {
        const auto& want = feed.items[offset + i];
        expect_item(want, *r.messages[i], "item " + std::to_string(offset + i));
        if (want.has_author) {
          ASSERT_LT(authors, r.friends.size());
          EXPECT_EQ(r.friends[authors], r.messages[i]->user);
          ++authors;
        }
      }
      // Catches an author handed over for an item that has none.
      EXPECT_EQ(r.friends.size(), authors);
      read += r.messages.size();
    }
    EXPECT_EQ(read, feed.items.size());
  }
}

TEST(GeneratedPage, EmptyAnswerHoldsNoItem) {
  const std::string body = sim::render_empty_feed_page("123456789");
  const std::string html = process_old_html(body);
  // Searches for the bare letters, not for a tag, so even a word such as link in the result would
  // fail.
  EXPECT_EQ(html.find("li"), std::string::npos) << html;
  EXPECT_TRUE(read_page(body).messages.empty());
}

TEST(GeneratedPage, TheArchivesReadingKeepsLinesPicturesAndTimeTexts) {
  for (const auto flavour : {sim::FeedFlavour::varied, sim::FeedFlavour::demo}) {
    sim::FeedOptions options;
    options.size = 300;
    options.seed = 5;
    options.flavour = flavour;
    options.clock = &fixed_now;
    const sim::Feed feed = sim::generate_feed(options);
    std::vector<FeedItem> items;
    ItemSink sink;
    sink.on_item = [&](FeedItem item) { items.push_back(std::move(item)); };
    // One sink serves all three pages, so the index in items equals the index in the feed.
    for (std::size_t offset = 0; offset < feed.items.size(); offset += 100)
      extract_items(process_old_html(sim::render_feed_page(feed.items, offset, 100, options.owner_uin)),
                    Endpoints{}, sink, &fixed_now);
    ASSERT_EQ(items.size(), feed.items.size());
    std::size_t br_lines = 0, escaped_lines = 0, several_pictures = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const auto& want = feed.items[i];
      // Without a text the archive's item holds an empty string, whereas the list record's content
      // is absent.
      EXPECT_EQ(items[i].text, want.expected_text.value_or(""));
      EXPECT_EQ(items[i].pictures, want.pictures);
      EXPECT_EQ(items[i].time_text, want.expected_time_text);
      // The list record needs both time and text for its content; the archive's text above does
      // not depend on the time.
      EXPECT_EQ(items[i].message->content, want.has_time_and_text ? want.expected_content : std::nullopt);
      // Counts texts with several lines by the way their breaks are written, so that the totals
      // below prove the feed really contained them.
      if (want.text && want.text->find('\n') != std::string::npos)
        ++(want.line_breaks == sim::LineBreaks::br ? br_lines : escaped_lines);
      several_pictures += want.pictures.size() > 1;
    }
    // The feed shows what the reading must survive.
    EXPECT_GT(br_lines, 5u);
    EXPECT_GT(several_pictures, 5u);
    // Only the varied feed is required to contain escaped breaks.
    if (flavour == sim::FeedFlavour::varied) {
      EXPECT_GT(escaped_lines, 5u);
    }
  }
}
