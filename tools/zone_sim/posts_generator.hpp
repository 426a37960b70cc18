// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account's 说说 as the simulator serves them: the owner's posts of the
// feed (same id and time, so the archive can link the two) followed by older
// ones of their own, each with its whole text, its pictures in three sizes,
// its comments with their replies and pictures, and for a forward the
// original. Deterministic: the same options and feed give the same posts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zone_sim/feed_generator.hpp"
#include "tools/zone_sim/pictures.hpp"

namespace tessaly::sim {

// What the 说说 endpoints hold and how they misbehave.
struct PostsOptions {
  std::size_t count = 60;  // posts in all (the feed's own ones first)
  // Every Nth post (0: none) is private: its detail and comments answer -4009.
  int private_every = 9;
  // Comments on every post (unset: a mix of none, a few and 25).
  std::optional<std::size_t> comments_per_post;
  // The newest N posts appear only from the second login on; then the post
  // at `commented_on_second_login` (counted among those the first login saw)
  // has gained a comment.
  std::size_t new_on_second_login = 0;
  std::optional<std::size_t> commented_on_second_login;
  // The posts at these places (among all, newest first) are deleted from the
  // space before the second login.
  std::vector<std::size_t> removed_on_second_login;
  // Throttling (-10000) from the Nth 说说 request on (counted from 1 over
  // every 说说 endpoint), for `refusals` requests (-1: for good).
  std::optional<int> throttle_from_request;
  int throttle_refusals = 3;
  // The login expires (-3000) from the Nth 说说 request on.
  std::optional<int> expire_from_request;
};

struct SimPicture {
  std::string small, medium, large;  // url1, url2, url3
};

struct SimReply {
  std::string uin, name, content;
  long long time = 0;
};

struct SimComment {
  long long id = 0;
  std::string uin, name, content;
  long long time = 0;
  std::vector<SimPicture> pictures;
  std::vector<SimReply> replies;
};

struct SimPost {
  std::string tid;
  long long created_time = 0;
  std::string content;  // whole
  bool cut = false;     // the list gives only its beginning (has_more_con)
  std::vector<SimPicture> pictures;
  std::vector<SimComment> comments;
  bool is_private = false;
  // A forward: the original's author and text and pictures.
  std::string rt_uin, rt_name, rt_tid, rt_content;
  std::vector<SimPicture> rt_pictures;
};

// Where the posts come from: `feed` gives the owner's own items,
// `image_base` the pictures' origin and `sizes` which sizes exist (url3 is
// the largest one served).
struct PostsSource {
  const Feed& feed;
  std::string owner_uin;
  std::string image_base;
  std::uint64_t seed = 1;
  PictureSizes sizes;
};

// The posts, newest first.
std::vector<SimPost> generate_posts(const PostsOptions& options, const PostsSource& source);

// The beginning the list shows of a cut text.
std::string cut_text(const std::string& content);

// The most pictures and comments the list gives of a post.
inline constexpr std::size_t list_pictures = 9;
inline constexpr std::size_t list_comments = 3;

}  // namespace tessaly::sim
