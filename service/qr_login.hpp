// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QR-code login: the QR image, the status check, the login completion
// and the nickname lookup. Each step is a separate call because the window
// drives them one at a time (service/login_flow.hpp runs them all for a
// headless caller). Every request carries the limits of Timeouts::login.
//
// None of these functions touches ContentState or the window: they return
// what the caller shows or stores.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/status_log.hpp"
#include "model/records.hpp"
#include "core/cancel_token.hpp"
#include "service/http_client.hpp"
#include "service/login_session.hpp"
#include "service/service_options.hpp"

namespace tessaly {

// The fixed query of the QR image request.
inline constexpr std::string_view qr_image_query =
    "appid=549000912&e=2&l=M&s=3&d=72&v=4&t=0.8692955245720428&daid=5&pt_3rd_aid=0";

// Fetches a new QR image and returns it as one line of padded standard
// Base64. Stores the `qrsig` cookie of the answer under "qrsig" (nothing when
// the answer set none). On a transport failure or an HTTP status 400..599 it
// prints the trace, logs "二维码获取问题：{e}" at "ERROR", leaves "qrsig" as it
// was and returns nullopt.
std::optional<std::string> QR(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                              const CancelToken& cancel = {});

enum class QrStatus {
  none,         // no marker in the answer: nothing changes
  not_expired,  // "二维码未失效": waiting for a scan
  confirming,   // "二维码认证中": being confirmed on the phone
  expired,      // "二维码已失效"
  refused,      // "本次登录已被拒绝"
  logged_in,    // "登录成功"
};

// The first marker found, tried in the order of the enum above.
QrStatus match_qr_status(std::string_view body_text);

// Expired, refused and logged in end the polling loop.
bool is_final(QrStatus status);

// What the login page shows for a status: "二维码状态：未失效" and so on;
// empty for QrStatus::none.
std::string qr_status_text(QrStatus status);

// The text shown at start and after a refresh.
inline constexpr std::string_view qr_status_waiting_text = "二维码状态：等待扫描";

struct QrStatusResult {
  QrStatus status = QrStatus::none;
  HttpResponse response;  // the answer as it came
  std::string text;       // its body decoded as UTF-8, bad bytes as U+FFFD
};

// The status query for `token` at `now_unix` (seconds, with fraction).
std::string qr_status_query(const Endpoints& endpoints, std::int64_t token, double now_unix);

// The current Unix time in the form the status query carries: the shortest
// decimal form of the double that reads back as the same value, always with
// a fractional part ("1700000000.25", "1700000000.0").
std::string unix_time_text(double now_unix);

// One status check with the stored "qrsig". With nothing stored no request
// is sent and it throws std::runtime_error with a readable message. A
// transport failure throws HttpError. The HTTP status is not examined.
QrStatusResult check_qr_status(const ServiceOptions& options, const LoginSession& session,
                               const CancelToken& cancel = {});

// What the login completion needs out of a "登录成功" answer.
struct LoginTicket {
  std::string uin;        // the raw `uin` cookie value ("o0...")
  std::string signature;  // ptsigx
  CookieMap cookies;      // the status answer's cookie map, sent with the signature check
};

// Reads uin and signature out of a logged-in status answer. Throws
// std::runtime_error when the answer set no `uin` cookie or its body holds
// no "ptsigx=...&" on one line. Sends nothing.
LoginTicket read_login_ticket(const QrStatusResult& result);

// The signature check query.
std::string check_sig_query(const Endpoints& endpoints, const std::string& uin, const std::string& signature);

// The signature check: redirects are not followed, its own answer's cookie
// map is stored as "user_cookies" whatever it holds. Returns the raw `uin`
// value of the new "user_cookies" (for the welcome line).
// Throws when the request fails, when the new map has no `uin` ("user_cookies"
// stays stored all the same), and when its uin is not an account number
// (digits only once normalised; then nothing is stored).
std::string complete_login(const ServiceOptions& options, LoginSession& session, const LoginTicket& ticket,
                           const CancelToken& cancel = {});

// The welcome line logged at "SUCCESS" after a completed login.
std::string welcome_line(const std::string& raw_uin);

// What the requests of a logged-in session carry, read from "user_cookies".
struct SessionCredentials {
  CookieMap cookies;
  std::string uin;    // normalised, digits only
  std::int64_t g_tk;  // bkn(p_skey)
};

// Throws std::runtime_error (never quoting a cookie value) when nobody is
// logged in, `p_skey` or `uin` is missing, or the uin is not digits only.
SessionCredentials session_credentials(const LoginSession& session);

// Reads a VIP info body: GBK to UTF-8, white space trimmed, the
// "_Callback(" wrapper and the trailing ");" stripped. Throws on bytes that
// are not GBK. Returns the JSON text.
std::string unwrap_vip_info(const std::string& body_bytes);

// The nickname lookup. Reads "user_cookies", asks the VIP info service and
// returns the logged-in User (uin, nickname). Just before it reads the
// nickname it hands the avatar URL of the uin to `on_avatar` (the badge
// image), so a body without data -> nick leaves the new avatar beside the
// old name. Throws on every failure: no session, a missing `p_skey` or
// `uin`, a transport failure, a body that is not GBK or not JSON, no nick.
UserPtr get_login_user_info(const ServiceOptions& options, const LoginSession& session,
                            const std::function<void(const std::string& avatar_url)>& on_avatar = {},
                            const CancelToken& cancel = {});

}  // namespace tessaly
