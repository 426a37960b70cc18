// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/posts_generator.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace tessaly::sim {

namespace {

// Builds the list of posts from fixed texts and friends, choosing each by its index, so no random
// source is involved. generate_posts takes the owner's feed items first and then invents older
// posts, and gives each its pictures, comments and, at some places, a forwarded original.
// Remainders of the index decide which posts are long, private, forwarded or rich in comments. The
// picture addresses follow the path form that the picture routes match, and the largest one named
// is a size that picture_missing allows.
constexpr const char* kTexts[] = {
    "今天的晚霞特别好看，\n像一幅慢慢展开的水彩画。",
    "读完了一本旧书，书页里夹着一张很多年前的车票。",
    "周末去爬山，山顶的风很大，心情却很平静。\n下次还要再来。",
    "记录一下：第一次自己做红烧肉，味道居然还不错！",
    "<b>不是标签</b> & '引号' \"双引号\" 也要原样保存",
    "雨停了，楼下的猫又出来晒太阳了。",
};

constexpr const char* kCommentTexts[] = {
    "好看！", "羡慕了", "下次带上我", "哈哈哈哈", "这是在哪里呀？", "赞一个",
};

const FeedFriend kFriends[] = {{"10001", "小林"}, {"10002", "阿青"}, {"10003", "老周"}};

std::string picture_at(const std::string& base, std::uint64_t seed, std::uint64_t id, char size) {
  return base + "/qzone_pic/" + std::to_string(seed) + "/" + std::to_string(id) + "/" + size + "&ek=1&kp=1";
}

SimPicture sized_picture(const PostsSource& source, std::uint64_t id) {
  const std::string& base = source.image_base;
  // With the default sizes, id 700000 lacks o and gets b, while 700003 lacks both and gets m.
  const char largest =
      picture_missing(source.sizes, id, 'o') ? (picture_missing(source.sizes, id, 'b') ? 'm' : 'b') : 'o';
  return {picture_at(base, source.seed, id, 's'), picture_at(base, source.seed, id, 'm'),
          picture_at(base, source.seed, id, largest)};
}

// A feed picture as the list gives it: its small size and the feed's own
// address, without a url3 (the download still climbs to the largest size).
SimPicture from_feed_picture(const std::string& medium) {
  // Swaps only the size letter, in whichever of the two path forms matches. An address with
  // neither form comes back unchanged.
  const auto with = [&medium](char size) {
    std::string url = medium;
    for (const std::string form : {"/m&ek=1&kp=1", "!/m/"})
      if (const auto at = url.find(form); at != std::string::npos) url[at + form.find('m')] = size;
    return url;
  };
  return {with('s'), medium, ""};
}

std::string long_text(std::size_t index) {
  std::string text = "长文第 " + std::to_string(index) + " 篇：";
  // Twelve lines cycle through the six texts, so each appears twice; the closing mark lets a
  // reader see that the end arrived.
  for (int i = 0; i < 12; ++i) text += kTexts[(index + i) % std::size(kTexts)] + std::string("\n");
  return text + "（全文完）";
}

std::vector<SimComment> make_comments(std::size_t index, long long post_time, const PostsSource& source,
                                      std::optional<std::size_t> fixed_count) {
  // Unless the count is fixed, posts 0, 5 and 10 get 25 comments, more than one page of 20, while
  // post 4 gets none and post 6 gets two.
  std::size_t count = fixed_count.value_or(index % 5 == 0 ? 25 : index % 4);
  std::vector<SimComment> comments;
  for (std::size_t c = 0; c < count; ++c) {
    const FeedFriend& who = kFriends[(index + c) % std::size(kFriends)];
    SimComment comment{static_cast<long long>(c + 1),
                       who.uin,
                       who.name,
                       kCommentTexts[(index + c) % std::size(kCommentTexts)],
                       post_time + 60 * static_cast<long long>(c + 1),
                       {},
                       {}};
    // Picture ids come from separate ranges: 700000 for posts, 800000 for forwards, 900000 for
    // comments. The first range, at 20 ids a post, reaches the second at index 5000.
    if (c % 4 == 1) comment.pictures.push_back(sized_picture(source, 900000 + index * 100 + c));
    if (c % 2 == 0) {
      // An empty uin stands for the owner; comment_json fills in the account's uin and nick.
      comment.replies.push_back({"", "", "谢谢！", comment.time + 30});
      comment.replies.push_back({who.uin, who.name, "不客气～", comment.time + 90});
    }
    comments.push_back(std::move(comment));
  }
  return comments;
}

std::vector<SimPicture> make_pictures(std::size_t index, const PostsSource& source) {
  // Posts 3 and 14 get 12 pictures, more than the 9 a list shows; posts 1 and 5 get two. Where
  // both remainders match, as at 25, the 12 win.
  std::size_t count = index % 11 == 3 ? 12 : (index % 4 == 1 ? 2 : 0);
  std::vector<SimPicture> pictures;
  for (std::size_t p = 0; p < count; ++p) pictures.push_back(sized_picture(source, 700000 + index * 20 + p));
  return pictures;
}

}  // namespace

std::string cut_text(const std::string& content) {
  // The dots are added whatever the length, so this is meant for posts marked cut.
  return content.substr(0, utf8::offset_of(content, 40)) + "...";
}

std::vector<SimPost> generate_posts(const PostsOptions& options, const PostsSource& source) {
  const std::uint64_t seed = source.seed;
  std::vector<const GeneratedItem*> own;
  // Only dated items by the owner that are not forwards qualify. The pointers refer into
  // source.feed, which must stay alive during the call.
  for (const GeneratedItem& item : source.feed.items)
    if (item.expected_uin == source.owner_uin && item.original_id.empty() && item.abstime > 0)
      own.push_back(&item);
  std::vector<SimPost> posts;
  // Own posts overwrite this with their times, in feed order. The invented ones then step back
  // from the last value, so newest first holds only if the feed is ordered that way.
  long long time = own.empty() ? 1700000000 : own.front()->abstime;
  for (std::size_t i = 0; i < options.count; ++i) {
    SimPost post;
    if (i < own.size()) {
      post.tid = own[i]->id;
      time = own[i]->abstime;
    } else {
      post.tid = std::to_string(seed) + "p" + std::to_string(100000 + i);
      // Gaps run from 3 days to 3 days and 6 hours; post 8 lies 3 days and 1 hour before post 7.
      time -= 3 * 86400 + 3600 * static_cast<long long>(i % 7);
    }
    post.created_time = time;
    post.cut = i % 7 == 2;
    post.content = post.cut ? long_text(i) : kTexts[i % std::size(kTexts)];
    post.pictures = make_pictures(i, source);
    if (i < own.size())
      for (const std::string& medium : own[i]->pictures) post.pictures.push_back(from_feed_picture(medium));
    post.comments = make_comments(i, time, source, options.comments_per_post);
    // With the default 9, posts 8 and 17 are private; with 1, all are.
    post.is_private = options.private_every > 0 && i % static_cast<std::size_t>(options.private_every) ==
                                                       static_cast<std::size_t>(options.private_every) - 1;
    // Posts 6, 19 and 32 are forwards. This must come after the pictures and content are set,
    // because it replaces both.
    if (i % 13 == 6) {
      const FeedFriend& author = kFriends[i % std::size(kFriends)];
      post.rt_uin = author.uin;
      post.rt_name = author.name;
      post.rt_tid = std::to_string(seed) + "r" + std::to_string(i);
      post.rt_content = "转发的原文：" + std::string(kTexts[(i + 1) % std::size(kTexts)]);
      post.rt_pictures.push_back(sized_picture(source, 800000 + i));
      post.pictures = post.rt_pictures;  // a forward shows the original's pictures
      post.content = "转发一下";
    }
    posts.push_back(std::move(post));
  }
  return posts;
}

}  // namespace tessaly::sim
