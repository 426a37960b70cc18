// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The requests of the content modules beyond the feed (board, blogs): each
// goes through the profile host's proxy with the session's cookies and
// g_tk, at the module's pace (request_pace.hpp). An answer is read
// tolerantly; what cannot be used is tried again after the usual waits and
// then reported as failed; the throttling answer (-10000) doubles the pace
// until its ceiling, where the module stops and keeps its progress; the
// "please log in" answer (-3000) ends the read at once.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "core/cancel_token.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/qr_login.hpp"
#include "service/request_pace.hpp"
#include "service/service_options.hpp"

namespace tessaly {

struct ModuleAnswer {
  enum class Kind { ok, throttled, login_expired, failed, cancelled };
  Kind kind = Kind::failed;
  nlohmann::json json;  // a JSON request's answer, when ok
  std::string body;     // a page request's answer, when ok
  std::string error;    // why it failed (harmless text)
};

class ModuleFetcher {
 public:
  // Throws std::runtime_error when the session holds no usable login.
  ModuleFetcher(const ServiceOptions& options, const LoginSession& session, const CancelToken& cancel);

  const SessionCredentials& credentials() const { return credentials_; }

  const std::string& profile_host() const { return options_.endpoints.profile_host; }
  // "{profile_host}/proxy/domain/{domain}{path}".
  std::string proxied(const std::string& domain, const std::string& path) const;

  // A JSON or JSONP answer; `what` names it in retry notices ("留言板第 2 页").
  ModuleAnswer get_json(const std::string& url, const KeyValues& query, const std::string& what);
  // An HTML page, with `referer` sent (the service refuses blog pages
  // without one from the space).
  ModuleAnswer get_page(const std::string& url, const KeyValues& query, const std::string& referer,
                        const std::string& what);

  long long requests() const { return requests_; }
  std::function<void(const RetryNotice&)> on_retry;

 private:
  ModuleAnswer get(const std::string& url, const KeyValues& query, const std::string& referer,
                   const std::string& what, bool json);

  const ServiceOptions& options_;
  const CancelToken& cancel_;
  SessionCredentials credentials_;
  RequestPace pace_;
  long long requests_ = 0;
};

// The answer's code that means "too many users" (throttling) and "log in".
inline constexpr long long kThrottledCode = -10000;
inline constexpr long long kLoginCode = -3000;

}  // namespace tessaly
