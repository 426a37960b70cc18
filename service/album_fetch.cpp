// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/album_fetch.hpp"

#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

// Sends the album requests and turns each answer into a parsed record. A public call extends a
// shared set of query fields and hands it, with a parser, to one loop that paces, sends, retries
// and reports. Credentials are taken once, at construction, so a later login needs a new client.
// Failed requests come back inside the answer, while cancellation leaves as an exception.
std::string album_url(const Endpoints& endpoints, const std::string& cgi) {
  return endpoints.profile_host + "/proxy/domain/photo.qzone.qq.com/fcgi-bin/" + cgi;
}

// Options and cancel token are held by reference, so both must outlive the client; the cookies,
// uin and g_tk are its own copies.
AlbumClient::AlbumClient(const ServiceOptions& options, const LoginSession& session,
                         const CancelToken& cancel, std::function<void(const RetryNotice&)> report)
    : options_(options),
      cancel_(cancel),
      report_(std::move(report)),
      pace_(options.timeouts.module_pace, options.timeouts.module_pace_max) {
  SessionCredentials credentials = session_credentials(session);
  cookies_ = std::move(credentials.cookies);
  uin_ = credentials.uin;
  g_tk_ = std::to_string(credentials.g_tk);
}

KeyValues AlbumClient::base_query() const {
  return {{"g_tk", g_tk_},        {"hostUin", uin_},       {"uin", uin_},       {"appid", "4"},
          {"inCharset", "utf-8"}, {"outCharset", "utf-8"}, {"source", "qzone"}, {"format", "jsonp"}};
}

namespace {

struct Answered {
  std::optional<HttpResponse> response;
  std::string problem;
};

template <class Answer>
Answer failed(const std::string& problem) {
  Answer answer;
  answer.head.kind = AnswerKind::unreadable;
  answer.head.message = problem;
  return answer;
}

}  // namespace

template <class Answer, class Parse>
Answer AlbumClient::fetch(const std::string& what, const std::string& cgi, KeyValues query, Parse parse) {
  HttpRequest request;
  request.url = album_url(options_.endpoints, cgi);
  request.query = std::move(query);
  request.cookies.assign(cookies_.begin(), cookies_.end());
  request.headers = headers(options_.endpoints);
  apply_limits(request, options_.timeouts.feeds);
  request.cancel = cancel_.flag();
  request.ca_file = options_.ca_file;
  const auto& backoff = options_.timeouts.retry_backoff;
  for (std::size_t attempt = 0;;) {
    // The pace applies to repeats too, on top of any backoff sleep.
    if (!pace_.wait(cancel_)) throw Cancelled{};
    ++requests_;
    std::string problem;
    try {
      const HttpResponse response = http_get(request);
      if (response.status == 200) {
        Answer answer = parse(response.body);
        // Throttling slows the pace instead of using up a retry: attempt stays as it is, and the
        // loop ends once the pace is already at its ceiling.
        if (answer.head.kind == AnswerKind::throttled) {
          if (pace_.at_ceiling()) return answer;
          pace_.throttled();
          continue;
        }
        // Whatever else the parser could read is final, even if it reports a refusal: it is
        // returned without a retry.
        if (answer.head.kind != AnswerKind::unreadable) {
          pace_.passed();
          return answer;
        }
        problem = "服务返回的内容无法读取";
      } else {
        problem = "服务返回 HTTP " + std::to_string(response.status);
      }
    } catch (const HttpError& e) {
      // A cancelled transfer may surface as an HttpError, so the token is asked before the error
      // counts as a failure to retry.
      if (cancel_.cancelled()) throw Cancelled{};
      problem = e.what();
    }
    // Each backoff entry allows one retry. With three waits, attempts 0 to 2 sleep and try again,
    // and the fourth failure ends here, noting 3 retries; an empty list gives up on the first
    // failure without that note.
    if (attempt >= backoff.size()) {
      if (attempt > 0) problem += "（已重试 " + std::to_string(attempt) + " 次）";
      return failed<Answer>(problem);
    }
    if (report_) {
      RetryNotice notice;
      notice.what = what;
      notice.retry = static_cast<int>(attempt) + 1;
      notice.retries = static_cast<int>(backoff.size());
      notice.wait = backoff[attempt];
      notice.reason = problem;
      report_(notice);
    }
    if (!cancel_.sleep_for(backoff[attempt++])) throw Cancelled{};
  }
}

AlbumListAnswer AlbumClient::album_list(long long start) {
  KeyValues query = base_query();
  query.insert(
      query.end(),
      {{"mode", "2"}, {"pageStart", std::to_string(start)}, {"pageNum", std::to_string(kAlbumListPage)}});
  return fetch<AlbumListAnswer>("相册列表", "fcg_list_album_v3", std::move(query), &parse_album_list);
}

PhotoListAnswer AlbumClient::photo_list(const std::string& album_id, long long start) {
  KeyValues query = base_query();
  query.insert(query.end(), {{"topicId", album_id},
                             {"mode", "0"},
                             {"pageStart", std::to_string(start)},
                             {"pageNum", std::to_string(kPhotoListPage)}});
  return fetch<PhotoListAnswer>("相片列表", "cgi_list_photo", std::move(query), &parse_photo_list);
}

// postNum leaves out first_key itself, so an `after` of 99 asks for 100 photos.
OriginalsAnswer AlbumClient::originals(const std::string& album_id, const std::string& first_key,
                                       long long after) {
  KeyValues query = base_query();
  query.insert(query.end(), {{"topicId", album_id},
                             {"picKey", first_key},
                             {"postNum", std::to_string(after)},
                             {"prevNum", "0"},
                             {"cmtOrder", "1"}});
  return fetch<OriginalsAnswer>("原图地址", "cgi_floatview_photo_list_v2", std::move(query),
                                &parse_originals);
}

}  // namespace tessaly
