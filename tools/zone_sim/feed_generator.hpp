// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Generated activity feeds, in the markup and the wrapping the zone service
// uses: each feed item is an <li class="f-single f-s-s"> whose HTML travels
// inside html:'...' with \x3C-style escapes, escaped slashes and quotes,
// items separated by script text, the page closed by a fixed trailer.
//
// Used by the simulator, the parsing tests and benchmarks, and the window's
// demo mode. The same options always give the same feed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.hpp"

namespace tessaly::sim {

enum class FeedFlavour {
  varied,  // every markup variant and awkward text the parser must survive
  demo,    // pleasant Chinese texts, pictures and comments for the demo mode
};

struct FeedOptions {
  std::size_t size = 250;
  std::uint64_t seed = 1;
  FeedFlavour flavour = FeedFlavour::varied;
  std::string owner_uin = "123456789";
  std::string owner_nick = "测试用户";
  // Origins written into the markup: pictures and avatars point at
  // image_base, profile links at profile_base.
  std::string image_base = "http://127.0.0.1";
  std::string profile_base = "https://user.qzone.qq.com";
  // "Now" for the relative time texts (今天, 昨天, N分钟前).
  Clock clock = &local_now;
  // Every 25th item repeats the text of the item 20 places before it and is
  // newer than that one: the feed's later copy of a text is the newer one.
  bool out_of_order_repeats = false;
  // Every 40th item's text holds a NUL, which the answer writes as \u0000.
  bool nul_in_text = false;
};

enum class LineBreaks { br, escaped };

// One generated feed item and what a correct reading of it gives.
struct GeneratedItem {
  std::string html;  // the item's HTML, unescaped

  bool has_author = true;
  std::string author_name;
  std::optional<std::string> link_attribute;  // nullopt: no link attribute
  std::string expected_uin;                   // what the link attribute yields ("123456" without it)

  std::optional<std::string> state;      // text of the first "ui-mr10 state" span, if any
  std::optional<std::string> time_text;  // post-time text as shown (no-break spaces included)
  // Item text as shown (no-break spaces included), '\n' where a line ends.
  std::optional<std::string> text;
  // How the markup writes those line ends: <br> elements, or escaped line
  // breaks in the answer's string.
  LineBreaks line_breaks = LineBreaks::br;
  DateTime time{};  // the moment the time text stands for (to the minute)

  // The expected Message content and time: both set only when the item has
  // both a time and a text element.
  std::optional<std::string> expected_content;  // text with U+00A0 as plain spaces
  bool has_time_and_text = false;

  std::optional<std::string> image_src;       // the first src as served ("/m&ek=1&kp=1" or "!/m/")
  std::optional<std::string> expected_image;  // the small variant ("/s&ek=1&kp=1" or "!/s/")
  std::vector<std::string> pictures;          // every src as served, image_src first

  // What the archive's reading gives: the text with its line ends as '\n'
  // and the times as written, no-break spaces as plain ones.
  std::optional<std::string> expected_text;
  std::string expected_time_text;

  std::optional<std::string> comment_text;       // the whole comment block's text
  std::optional<std::string> comment_time_text;  // the comment's time span text

  // The service's exact data, in the answer's entry and as data attributes:
  // the item's id, its post time in Unix seconds, for a forward the
  // original's id, and the comment count.
  std::string id;
  long long abstime = 0;
  std::string original_id;
  long long comment_count = 0;
  // Markup shapes of the real service: two <div>s left open at the end of
  // the item; the text straight in div.f-info without a title paragraph.
  bool unclosed_divs = false;
  bool text_in_info = false;
};

// A friend that appears in generated feeds.
struct FeedFriend {
  std::string uin;
  std::string name;
};

struct Feed {
  std::vector<GeneratedItem> items;  // newest first, as the service lists them
  std::vector<FeedFriend> friends;   // the authors used (the owner first)
};

Feed generate_feed(const FeedOptions& options);

// The service's string escaping of one item's HTML inside html:'...'.
std::string escape_item_html(const std::string& html);

// The entry fields that carry an item's exact data ("key:'..',abstime:'..',
// cmtnum:'..',"), written before its html:'...'.
std::string entry_fields(const GeneratedItem& item);

// The feeds answer for items [offset, offset + count) of `items`. When the
// range is empty the answer holds no feed item and no "img" text.
std::string render_feed_page(const std::vector<GeneratedItem>& items, std::size_t offset, std::size_t count,
                             const std::string& owner_uin);

// The same from items already passed through escape_item_html; `fields`,
// when given, holds each item's entry_fields (an answer without them has no
// exact data).
std::string render_escaped_feed_page(const std::vector<std::string>& escaped_items, std::size_t offset,
                                     std::size_t count, const std::string& owner_uin,
                                     const std::vector<std::string>* fields = nullptr);

// The answer for an offset at or past the end of the feed.
std::string render_empty_feed_page(const std::string& owner_uin);

// The service's answer when it is too busy: the "使用人数过多" text and no
// feed item.
std::string render_throttled_page();

// The service's answer to a feeds request whose login is not (or no longer)
// valid: code -3000 and "请先登录空间", no feed item.
std::string render_login_required_page();

// The small variant of a picture URL, as the parser rewrites it.
std::string small_image_url(std::string url);

// Picture URLs the simulator serves: kind 0 ends in "/m&ek=1&kp=1", kind 1
// holds "!/m/".
std::string picture_url(const std::string& base, std::uint64_t seed, std::uint64_t id, int kind);

}  // namespace tessaly::sim
