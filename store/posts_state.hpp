// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 module's tables: its posts (identity: the service's tid), their
// pictures, comments, the comments' replies and pictures, and where its
// read stands. Made by prepare_posts_tables (module "posts",
// store/module_schema.hpp). A post the feed module holds too (an item whose
// service_id is the tid) is linked to that item by id.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "parsing/posts_answer.hpp"
#include "service/picture_job.hpp"
#include "store/archive.hpp"

namespace tessaly {

void prepare_posts_tables(Archive& archive);

// The read in progress (or the last one): its mode, the next list position
// and whether it ended.
struct PostsProgress {
  HarvestMode mode = HarvestMode::first;  // first, update or full
  long long next_pos = 0;
  bool finished = false;
};
std::optional<PostsProgress> posts_progress(Archive& archive);

// What the archive knows of a post, for an update to compare.
struct StoredPost {
  long long comment_count = 0;             // cmtnum when it was stored
  std::optional<long long> comments_read;  // cmtnum when its comments were last read whole
  bool whole = false;
  bool is_private = false;
};
std::unordered_map<std::string, StoredPost> stored_posts(Archive& archive,
                                                         const std::vector<std::string>& tids);

// One post as a page stores it.
struct PostToStore {
  PostRecord post;  // content whole when `whole`
  bool whole = true;
  bool is_private = false;
  // The comments were read whole (post.comments holds them all): they
  // replace the stored ones. Otherwise the stored comments stay.
  bool comments_whole = false;
};

// Stores a page of posts and the read's new position in one transaction,
// and links the posts to the feed's items by tid. The posts stored and the
// tids in `listed` (the rest of the page) count as listed by the present
// listing, and lose a gone mark.
void store_posts_page(Archive& archive, const std::vector<PostToStore>& posts, const PostsProgress& progress,
                      const std::vector<std::string>& listed = {});

// Records the read's position alone (a read that begins or ends).
void store_posts_progress(Archive& archive, const PostsProgress& progress);

// A first or full read begins a new listing of the service's list (a
// resumed read goes on with the one it left); call after the progress is
// stored.
void begin_posts_listing(Archive& archive);

// The present listing met entries without a usable tid: it marks nothing.
void mark_posts_listing_unsure(Archive& archive);

// The present listing went through the whole list: every post it did not
// see is marked gone (the service no longer lists it), unless the listing
// is unsure. Returns how many were newly marked.
long long mark_unlisted_posts_gone(Archive& archive);
long long gone_post_count(Archive& archive);

// How many posts and comments are stored.
long long stored_post_count(Archive& archive);
long long stored_comment_count(Archive& archive);

// The pictures of posts and comments not on disk yet, as picture jobs dated
// by their post's (or comment's) time; the same address once, oldest first.
// Addresses the feed stores already are given in the feed's form.
std::vector<PictureJob> post_pictures_to_fetch(Archive& archive);

}  // namespace tessaly
