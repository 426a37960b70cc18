// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/module_fetch.hpp"

#include "parsing/json_answer.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

namespace {

// How one attempt ended, before the retries are decided.
struct Attempt {
  ModuleAnswer::Kind kind = ModuleAnswer::Kind::failed;
  std::string problem;
};

// Fills `answer` only on the ok path, by moving the parsed JSON into it. Each other ending leaves
// it untouched and speaks through the returned kind.
Attempt judge_json(const std::string& body, ModuleAnswer& answer) {
  std::optional<nlohmann::json> json = json_answer::read(body);
  if (!json) {
    // The busy notice can come as plain text that does not parse, so the phrase is looked for
    // first. Treated as failed, it would use up a retry instead of slowing the pace.
    if (body.find("使用人数过多") != std::string::npos)
      return {ModuleAnswer::Kind::throttled, "服务繁忙（使用人数过多）"};
    return {ModuleAnswer::Kind::failed, body.empty() ? "服务返回了空内容" : "服务返回的内容不是预期的 JSON"};
  }
  const long long code = json_answer::code_of(*json);
  // The two known codes are picked out before the general test, since both are non-zero: -10000
  // gives throttled, -3000 login_expired, while -1 would end as failed and be retried.
  if (code == kThrottledCode) return {ModuleAnswer::Kind::throttled, "服务繁忙（使用人数过多）"};
  if (code == kLoginCode) return {ModuleAnswer::Kind::login_expired, "登录已失效"};
  if (code != 0) return {ModuleAnswer::Kind::failed, "服务返回错误（代码 " + std::to_string(code) + "）"};
  answer.json = std::move(*json);
  return {ModuleAnswer::Kind::ok, {}};
}

Attempt judge(const HttpResponse& response, bool json, ModuleAnswer& answer) {
  if (response.status != 200)
    return {ModuleAnswer::Kind::failed, "服务返回 HTTP " + std::to_string(response.status)};
  if (json) return judge_json(response.body, answer);
  if (response.body.empty()) return {ModuleAnswer::Kind::failed, "服务返回了空内容"};
  // A page request the service refuses is answered with its JSON instead.
  if (const auto refusal = json_answer::read(response.body)) {
    const long long code = json_answer::code_of(*refusal);
    if (code == kThrottledCode) return {ModuleAnswer::Kind::throttled, "服务繁忙（使用人数过多）"};
    if (code == kLoginCode) return {ModuleAnswer::Kind::login_expired, "登录已失效"};
  }
  // A page that happens to parse as JSON with some other code also arrives here and is handed over
  // as an ordinary body.
  answer.body = response.body;
  return {ModuleAnswer::Kind::ok, {}};
}

}  // namespace

// `options` and `cancel` are held by reference, so both must outlive the fetcher.
ModuleFetcher::ModuleFetcher(const ServiceOptions& options, const LoginSession& session,
                             const CancelToken& cancel)
    : options_(options),
      cancel_(cancel),
      credentials_(session_credentials(session)),
      pace_(options.timeouts.module_pace, options.timeouts.module_pace_max) {}

std::string ModuleFetcher::proxied(const std::string& domain, const std::string& path) const {
  return options_.endpoints.profile_host + "/proxy/domain/" + domain + path;
}

ModuleAnswer ModuleFetcher::get_json(const std::string& url, const KeyValues& query,
                                     const std::string& what) {
  return get(url, query, options_.endpoints.profile_host + "/" + credentials_.uin, what, true);
}

ModuleAnswer ModuleFetcher::get_page(const std::string& url, const KeyValues& query,
                                     const std::string& referer, const std::string& what) {
  return get(url, query, referer, what, false);
}

// Two limits end this loop. Failures use up the waits of `retry_backoff`, while throttled answers
// leave that count alone and are bounded by the pace's ceiling.
ModuleAnswer ModuleFetcher::get(const std::string& url, const KeyValues& query, const std::string& referer,
                                const std::string& what, bool json) {
  const auto& backoff = options_.timeouts.retry_backoff;
  std::size_t failures = 0;
  for (;;) {
    // Made anew for each attempt, so nothing from an earlier answer can leak into a later one.
    ModuleAnswer answer;
    // Retries pass here too, so a failed attempt waits its backoff and then the module's pace.
    if (!pace_.wait(cancel_)) return {ModuleAnswer::Kind::cancelled, {}, {}, {}};
    HttpRequest request;
    request.url = url;
    request.query = query;
    request.cookies.assign(credentials_.cookies.begin(), credentials_.cookies.end());
    request.headers = headers(options_.endpoints);
    request.headers.emplace_back("referer", referer);
    apply_limits(request, options_.timeouts.feeds);
    request.cancel = cancel_.flag();
    request.ca_file = options_.ca_file;
    ++requests_;
    Attempt attempt;
    try {
      attempt = judge(http_get(request), json, answer);
    } catch (const HttpError& e) {
      // A cancelled request may surface as an HttpError, so the token is asked before the error is
      // counted as a failure.
      if (cancel_.cancelled()) return {ModuleAnswer::Kind::cancelled, {}, {}, {}};
      attempt = {ModuleAnswer::Kind::failed, e.what()};
    }
    if (cancel_.cancelled()) return {ModuleAnswer::Kind::cancelled, {}, {}, {}};
    switch (attempt.kind) {
      case ModuleAnswer::Kind::ok:
        pace_.passed();
        answer.kind = ModuleAnswer::Kind::ok;
        return answer;
      case ModuleAnswer::Kind::throttled:
        // Waited at the ceiling and still refused: the module keeps its place.
        if (pace_.at_ceiling()) return {ModuleAnswer::Kind::throttled, {}, {}, attempt.problem};
        pace_.throttled();
        continue;
      case ModuleAnswer::Kind::failed:
        break;
      default:
        return {attempt.kind, {}, {}, attempt.problem};
    }
    // With two waits, the third failed attempt ends the loop and its text says 2 retries. With no
    // waits, the first failure is returned without that suffix.
    if (failures >= backoff.size()) {
      if (failures > 0) attempt.problem += "（已重试 " + std::to_string(failures) + " 次）";
      return {ModuleAnswer::Kind::failed, {}, {}, attempt.problem};
    }
    if (on_retry) {
      RetryNotice notice;
      notice.what = what;
      notice.retry = static_cast<int>(failures) + 1;
      notice.retries = static_cast<int>(backoff.size());
      notice.wait = backoff[failures];
      notice.reason = attempt.problem;
      on_retry(notice);
    }
    // The old value of `failures` picks the wait and the increment counts it, so the index stays
    // below the size checked above.
    if (!cancel_.sleep_for(backoff[failures++])) return {ModuleAnswer::Kind::cancelled, {}, {}, {}};
  }
}

}  // namespace tessaly
