// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 说说 requests, at the module's pace (request_pace.hpp), each retried
// while its failure may pass:
//
//   list      …/taotao.qq.com/cgi-bin/emotion_cgi_msglist_v6 (pos, num 20)
//   detail    …/taotao.qq.com/cgi-bin/emotion_cgi_msgdetail_v6 (whole text)
//   pictures  …/taotao.qq.com/cgi-bin/emotion_cgi_get_pics_v6 (beyond nine)
//   comments  …/taotao.qzone.qq.com/cgi-bin/emotion_cgi_getcmtreply_v6 (20 a page)
//
// all through the profile host's proxy ("/proxy/domain/<domain>/…").
// A transport failure, HTTP 5xx or an answer that is not the expected JSON
// is tried again after each wait of Timeouts::retry_backoff. The throttling
// answer (-10000) doubles the pace up to its ceiling; a request refused
// still at the ceiling is given up once the time it has waited there passes
// the sum of retry_backoff (which `--wait` lengthens).
#include <functional>
#include <string>

#include "core/cancel_token.hpp"
#include "parsing/posts_answer.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/request_pace.hpp"
#include "service/service_options.hpp"

namespace tessaly {

inline constexpr long long kPostsPageSize = 20;
inline constexpr long long kCommentsPageSize = 20;

enum class PostsCall { list, detail, pictures, comments };

class PostsClient {
 public:
  // Throws std::runtime_error when the session holds no login.
  PostsClient(const ServiceOptions& options, const LoginSession& session, const CancelToken& cancel,
              std::function<void(const RetryNotice&)> report_retry);

  PostsListAnswer list(long long pos);
  PostDetailAnswer detail(const std::string& tid);
  PostPicturesAnswer pictures(const std::string& tid);
  PostCommentsAnswer comments(const std::string& tid, long long start);

  long long requests() const { return requests_; }
  const std::string& uin() const { return uin_; }

 private:
  // One call until it ends: answered (any status but a passing failure or
  // throttling), given up, or cancelled (status failed, cancel fired).
  template <typename Answer>
  Answer call(PostsCall which, const KeyValues& query, const std::string& what,
              Answer (*read)(const std::string&));
  std::string fetch(PostsCall which, const KeyValues& query, std::string& problem);

  const ServiceOptions& options_;
  const CancelToken& cancel_;
  std::function<void(const RetryNotice&)> report_retry_;
  CookieMap cookies_;
  std::string uin_;
  std::string g_tk_;
  RequestPace pace_;
  long long requests_ = 0;
};

}  // namespace tessaly
