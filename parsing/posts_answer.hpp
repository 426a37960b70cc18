// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 answers read into records: the list (emotion_cgi_msglist_v6), a
// post's whole text (emotion_cgi_msgdetail_v6), its pictures beyond nine
// (emotion_cgi_get_pics_v6) and a page of its comments
// (emotion_cgi_getcmtreply_v6). Each answer is JSON or JSONP
// ("_Callback({...});"); any field may be missing, of another type or
// hostile. Texts keep their line breaks, lose other control characters and
// are cut at kPostTextLimit; an id the archive could not use safely is
// dropped and counted. An answer that is not such JSON is a failed page.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

inline constexpr std::size_t kPostTextLimit = 200000;  // bytes of one text
inline constexpr std::size_t kPostIdLimit = 64;

enum class PostsStatus {
  ok,
  throttled,      // -10000 "使用人数过多"
  login_expired,  // -3000
  no_permission,  // -4009: a private or hidden post
  failed,         // not the expected JSON, or another error code
};

struct PostPicture {
  std::string small, medium, large;  // empty where the answer gave none
  // The largest size given.
  const std::string& best() const { return !large.empty() ? large : (!medium.empty() ? medium : small); }
};

struct PostReply {
  std::string id, uin, name, content;
  std::optional<long long> time;  // Unix seconds
};

struct PostComment {
  std::string id, uin, name, content;
  std::optional<long long> time;
  std::vector<PostPicture> pictures;
  std::vector<PostReply> replies;
};

struct PostForward {
  std::string tid, uin, name, content;
  bool cut = false;
};

struct PostRecord {
  std::string tid;
  std::optional<long long> created_time;
  std::string content;
  bool cut = false;  // has_more_con: the list gave only the beginning
  long long comment_count = 0;
  long long picture_total = 0;
  std::vector<PostPicture> pictures;
  std::vector<PostComment> comments;  // the first ones the list gives
  std::optional<PostForward> forward;
};

struct PostsReading {
  PostsStatus status = PostsStatus::failed;
  std::string problem;      // why it failed, for the log (already harmless)
  std::size_t dropped = 0;  // records without a usable id
};

struct PostsListAnswer : PostsReading {
  std::optional<long long> total;
  std::vector<PostRecord> posts;
};

struct PostDetailAnswer : PostsReading {
  std::optional<PostRecord> post;
};

struct PostPicturesAnswer : PostsReading {
  std::vector<PostPicture> pictures;
};

struct PostCommentsAnswer : PostsReading {
  std::optional<long long> total;
  std::vector<PostComment> comments;
};

PostsListAnswer read_posts_list(const std::string& body);
PostDetailAnswer read_post_detail(const std::string& body);
PostPicturesAnswer read_post_pictures(const std::string& body);
PostCommentsAnswer read_post_comments(const std::string& body);

// The JSON inside a JSONP wrapper ("name(...)" with an optional ";"), or
// the text itself when it is bare JSON; nullopt for anything else.
std::optional<std::string> unwrap_jsonp(const std::string& body);

}  // namespace tessaly
