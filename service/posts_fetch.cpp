// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/posts_fetch.hpp"

#include <numeric>

#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

namespace {

// Builds the address of one call through the profile host's proxy. The list call keeps both
// defaults, detail and pictures change only the script name, and comments also changes the domain.
// A new PostsCall value without its own line here would be sent to the list script.
std::string call_url(const Endpoints& endpoints, PostsCall which) {
  const char* domain = which == PostsCall::comments ? "taotao.qzone.qq.com" : "taotao.qq.com";
  const char* cgi = "emotion_cgi_msglist_v6";
  if (which == PostsCall::detail) cgi = "emotion_cgi_msgdetail_v6";
  if (which == PostsCall::pictures) cgi = "emotion_cgi_get_pics_v6";
  if (which == PostsCall::comments) cgi = "emotion_cgi_getcmtreply_v6";
  return endpoints.profile_host + "/proxy/domain/" + domain + "/cgi-bin/" + cgi;
}

}  // namespace

// Keeps references to options and cancel, so both must outlive the client. The session is only
// read here: cookies, uin and g_tk are copied, and a later login in the same session does not
// reach an existing client.
PostsClient::PostsClient(const ServiceOptions& options, const LoginSession& session,
                         const CancelToken& cancel, std::function<void(const RetryNotice&)> report_retry)
    : options_(options),
      cancel_(cancel),
      report_retry_(std::move(report_retry)),
      pace_(options.timeouts.module_pace, options.timeouts.module_pace_max) {
  const SessionCredentials credentials = session_credentials(session);
  cookies_ = credentials.cookies;
  uin_ = credentials.uin;
  g_tk_ = std::to_string(credentials.g_tk);
}

// Makes a single attempt. Transport failures and HTTP 5xx are reported through problem instead of
// thrown. It never clears problem, so the caller must pass an empty string each time.
std::string PostsClient::fetch(PostsCall which, const KeyValues& query, std::string& problem) {
  HttpRequest request;
  request.url = call_url(options_.endpoints, which);
  request.query = query;
  request.query.emplace_back("g_tk", g_tk_);
  request.cookies.assign(cookies_.begin(), cookies_.end());
  request.headers = headers(options_.endpoints);
  apply_limits(request, options_.timeouts.feeds);
  request.cancel = cancel_.flag();
  request.ca_file = options_.ca_file;
  // Counted before sending, so failed and repeated attempts are included in requests().
  ++requests_;
  try {
    HttpResponse response = http_get(request);
    // Statuses below 500 set no problem; their body goes to the reader, which decides what it is.
    if (response.status >= 500) problem = "服务返回 HTTP " + std::to_string(response.status);
    return std::move(response.body);
  } catch (const HttpError& e) {
    problem = e.what();
    return {};
  }
}

// Repeats fetch and read until an answer may be returned. Two limits run side by side: failures
// counts passing failures against retry_backoff, and waited_at_ceiling measures time lost to
// throttling. Neither uses up the other.
template <typename Answer>
Answer PostsClient::call(PostsCall which, const KeyValues& query, const std::string& what,
                         Answer (*read)(const std::string&)) {
  const auto& backoff = options_.timeouts.retry_backoff;
  const auto budget = std::accumulate(backoff.begin(), backoff.end(), std::chrono::milliseconds(0));
  std::chrono::milliseconds waited_at_ceiling{0};
  std::size_t failures = 0;
  for (;;) {
    Answer answer;
    if (!pace_.wait(cancel_)) return answer;
    std::string problem;
    const std::string body = fetch(which, query, problem);
    // Tested before the result is looked at, so a request broken off by cancelling is neither
    // retried nor reported.
    if (cancel_.cancelled()) return answer;
    if (problem.empty())
      answer = read(body);
    else
      answer.problem = problem;
    if (problem.empty() && answer.status == PostsStatus::throttled) {
      // Sampled before throttled() changes the pace: the refusal that first lifts the pace to its
      // ceiling is not charged. With a budget of 7 s and a ceiling pace of 3 s, later refusals add
      // up to 3, 6 and 9 s, and the third gives up.
      const bool ceiling = pace_.at_ceiling();
      pace_.throttled();
      if (ceiling) waited_at_ceiling += pace_.current();
      if (ceiling && waited_at_ceiling > budget) return answer;
      continue;
    }
    pace_.passed();
    if (answer.status != PostsStatus::failed) return answer;
    // With three backoff entries a call makes at most four attempts that are not throttled.
    if (failures >= backoff.size()) return answer;
    if (report_retry_) {
      RetryNotice notice;
      notice.what = what;
      notice.retry = static_cast<int>(failures) + 1;
      notice.retries = static_cast<int>(backoff.size());
      notice.wait = backoff[failures];
      notice.reason = answer.problem;
      report_retry_(notice);
    }
    // The pace wait at the top of the loop comes on top of this sleep. A sleep cut short returns
    // the last failed answer with its problem text.
    if (!cancel_.sleep_for(backoff[failures++])) return answer;
  }
}

// pos is an offset in posts, not a page number; pos 40 is reported as page 3 (40 / 20 + 1).
PostsListAnswer PostsClient::list(long long pos) {
  const KeyValues query = {{"uin", uin_},
                           {"ftype", "0"},
                           {"sort", "0"},
                           {"pos", std::to_string(pos)},
                           {"num", std::to_string(kPostsPageSize)},
                           {"replynum", "100"},
                           {"callback", "_preloadCallback"},
                           {"code_version", "1"},
                           {"format", "jsonp"},
                           {"need_private_comment", "1"}};
  return call(PostsCall::list, query, "说说列表第 " + std::to_string(pos / kPostsPageSize + 1) + " 页",
              &read_posts_list);
}

PostDetailAnswer PostsClient::detail(const std::string& tid) {
  const KeyValues query = {{"uin", uin_},          {"tid", tid},      {"t1_source", "1"},
                           {"not_trunc_con", "1"}, {"hostuin", uin_}, {"code_version", "1"},
                           {"format", "jsonp"}};
  return call(PostsCall::detail, query, "说说全文", &read_post_detail);
}

PostPicturesAnswer PostsClient::pictures(const std::string& tid) {
  const KeyValues query = {{"uin", uin_}, {"tid", tid}, {"t1_source", "1"}, {"format", "jsonp"}};
  return call(PostsCall::pictures, query, "说说图片", &read_post_pictures);
}

// The topic is named by owner and post together, as uin_tid. start is an offset in comments, like
// pos in list.
PostCommentsAnswer PostsClient::comments(const std::string& tid, long long start) {
  const KeyValues query = {{"uin", uin_},
                           {"hostUin", uin_},
                           {"topicId", uin_ + "_" + tid},
                           {"start", std::to_string(start)},
                           {"num", std::to_string(kCommentsPageSize)},
                           {"order", "0"},
                           {"format", "jsonp"}};
  return call(PostsCall::comments, query, "说说评论", &read_post_comments);
}

}  // namespace tessaly
