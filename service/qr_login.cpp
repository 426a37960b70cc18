// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/qr_login.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <vector>

#include <iconv.h>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

namespace {

// Common base of the login requests: address, time limits, cancel flag and CA file. Callers add
// cookies, query and headers themselves.
HttpRequest login_request(const ServiceOptions& options, std::string url, const CancelToken& cancel) {
  HttpRequest request;
  request.url = std::move(url);
  apply_limits(request, options.timeouts.login);
  request.cancel = cancel.flag();
  request.ca_file = options.ca_file;
  return request;
}

KeyValues as_cookie_list(const CookieMap& cookies) {
  return {cookies.begin(), cookies.end()};
}

double unix_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Python's str.strip() on text that iconv made.
std::string trim_unicode(const std::string& text) {
  char32_t c;
  std::size_t begin = 0;
  // Advances by whole code points, because a space such as U+3000 takes several bytes in UTF-8.
  while (begin < text.size()) {
    const std::size_t len = utf8::decode(text, begin, c);
    if (!utf8::is_space(c)) break;
    begin += len;
  }
  std::size_t end = begin;
  // Trailing space is found in a forward pass, remembering the end of the last character that is
  // not a space. For "  ab c \n" begin is 2 and this ends at 6, giving "ab c". Text made only of
  // spaces leaves it equal to begin, so the result is empty.
  std::size_t last_kept_end = begin;
  while (end < text.size()) {
    end += utf8::decode(text, end, c);
    if (!utf8::is_space(c)) last_kept_end = end;
  }
  return text.substr(begin, last_kept_end - begin);
}

// Converts the whole input or throws; partly converted text is never returned.
std::string gbk_to_utf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  // iconv_open reports failure as (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("无法解码 GBK：系统不支持该编码");
  // Closes the descriptor on every way out, including the throws below. It is created after the
  // check above, so a failed iconv_open is never closed.
  struct Closer {
    iconv_t cd;
    ~Closer() { iconv_close(cd); }
  } closer{cd};
  // Ten input bytes get 36 bytes of room. A two-byte GBK character usually needs three bytes in
  // UTF-8, so doubling normally suffices, and the 16 extra bytes keep the buffer from being empty
  // for empty input.
  std::string out(bytes.size() * 2 + 16, '\0');
  // iconv takes a non-const input pointer by its signature but does not write to the input.
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      // A full buffer is not an error: iconv has already advanced all four positions past what it
      // converted, so the loop goes on from there with more room.
      if (errno == E2BIG) {
        // The offset is taken before resize, which may move the storage and leave out_ptr
        // dangling.
        const std::size_t used = static_cast<std::size_t>(out_ptr - out.data());
        out.resize(out.size() * 2);
        out_ptr = out.data() + used;
        out_left = out.size() - used;
        continue;
      }
      // Reached for an invalid sequence and also for a character cut off at the end of the input.
      throw std::runtime_error("用户信息不是有效的 GBK 文本");
    }
  }
  // The call with null input flushes whatever the converter still holds, so it must come after the
  // loop and before the final size is taken.
  if (iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
    throw std::runtime_error("用户信息不是有效的 GBK 文本");
  out.resize(static_cast<std::size_t>(out_ptr - out.data()));
  return out;
}

}  // namespace

std::optional<std::string> QR(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                              const CancelToken& cancel) {
  try {
    HttpRequest request = login_request(
        options, options.endpoints.login_host + "/ptqrshow?" + std::string(qr_image_query), cancel);
    const HttpResponse response = http_get(request);
    // Thrown into the handler below, so HTTP errors and transport failures share one path, and it
    // happens before qrsig is touched.
    if (response.status >= 400 && response.status <= 599)
      throw std::runtime_error("HTTP " + std::to_string(response.status));
    const auto it = response.cookies.find("qrsig");
    // An answer without the cookie clears the stored value, so the new image is never paired with
    // the qrsig of an older one.
    session.set_qrsig(it == response.cookies.end() ? std::nullopt : std::optional<std::string>(it->second));
    return base64_encode(response.body);
  } catch (const std::exception& e) {
    print_trace(options, "QR", e.what());
    log.log(std::string("二维码获取问题：") + e.what(), "ERROR");
    return std::nullopt;
  }
}

QrStatus match_qr_status(std::string_view text) {
  static constexpr std::pair<std::string_view, QrStatus> markers[] = {
      {"二维码未失效", QrStatus::not_expired}, {"二维码认证中", QrStatus::confirming},
      {"二维码已失效", QrStatus::expired},     {"本次登录已被拒绝", QrStatus::refused},
      {"登录成功", QrStatus::logged_in},
  };
  // Array order decides, not position in the text: a body holding both "二维码未失效" and "登录成功" gives
  // not_expired.
  for (const auto& [marker, status] : markers)
    if (text.find(marker) != std::string_view::npos) return status;
  return QrStatus::none;
}

bool is_final(QrStatus status) {
  return status == QrStatus::expired || status == QrStatus::refused || status == QrStatus::logged_in;
}

std::string qr_status_text(QrStatus status) {
  switch (status) {
    case QrStatus::not_expired:
      return "二维码状态：未失效";
    case QrStatus::confirming:
      return "二维码状态：认证中";
    case QrStatus::expired:
      return "二维码状态：已失效";
    case QrStatus::refused:
      return "二维码状态：已拒绝";
    case QrStatus::logged_in:
      return "二维码状态：已登录";
    case QrStatus::none:
      break;
  }
  return {};
}

std::string unix_time_text(double now_unix) {
  char buf[64];
  // Without a precision argument to_chars writes the shortest digits that read back as the same
  // value, and fixed rules out an exponent. A whole number comes out without a point,
  // "1700000000", hence the ".0" added below.
  const auto res = std::to_chars(buf, buf + sizeof buf, now_unix, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string qr_status_query(const Endpoints& endpoints, std::int64_t token, double now_unix) {
  return "u1=" + percent_encode(endpoints.login_success_url) + "&ptqrtoken=" + std::to_string(token) +
         "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-" + unix_time_text(now_unix) +
         "&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40&aid=549000912&daid=5&";
}

QrStatusResult check_qr_status(const ServiceOptions& options, const LoginSession& session,
                               const CancelToken& cancel) {
  // One copy of qrsig serves both the token in the query and the cookie, so the two always match,
  // even if the session gets a new value in the meantime.
  const auto qrsig = session.qrsig();
  if (!qrsig) throw std::runtime_error("还没有可用的二维码，请先点击“刷新二维码”");
  const std::int64_t token = ptqrToken(*qrsig);
  HttpRequest request = login_request(
      options,
      options.endpoints.login_host + "/ptqrlogin?" + qr_status_query(options.endpoints, token, unix_now()),
      cancel);
  request.cookies = {{"qrsig", *qrsig}};
  QrStatusResult result;
  result.response = http_get(request);
  // Decoding replaces bad bytes instead of failing, so the markers can still be searched;
  // result.response keeps the raw body.
  result.text = utf8::decode_lossy(result.response.body);
  result.status = match_qr_status(result.text);
  return result;
}

LoginTicket read_login_ticket(const QrStatusResult& result) {
  LoginTicket ticket;
  ticket.cookies = result.response.cookies;
  const auto uin = ticket.cookies.find("uin");
  if (uin == ticket.cookies.end()) throw std::runtime_error("登录状态响应中没有 uin");
  ticket.uin = uin->second;

  // The first "ptsigx=" that is followed by "&" on the same line.
  const std::string& text = result.text;
  static constexpr std::string_view marker = "ptsigx=";
  bool found = false;
  for (std::size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos + 1)) {
    const std::size_t begin = pos + marker.size();
    // Stops at whichever comes first, "&" or a line break. In "ptsigx=ab\nptsigx=cd&" the first
    // match ends at the line break and is passed over, and the second gives "cd".
    const std::size_t end = text.find_first_of("&\n", begin);
    if (end != std::string::npos && text[end] == '&') {
      ticket.signature = text.substr(begin, end - begin);
      found = true;
      break;
    }
  }
  if (!found) throw std::runtime_error("登录状态响应中没有找到签名 ptsigx");
  return ticket;
}

// uin and signature go in exactly as the ticket holds them; only login_success_url is
// percent-encoded.
std::string check_sig_query(const Endpoints& endpoints, const std::string& uin,
                            const std::string& signature) {
  return "pttype=1&uin=" + uin + "&service=ptqrlogin&nodirect=0&ptsigx=" + signature +
         "&s_url=" + percent_encode(endpoints.login_success_url) +
         "&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login_hour=0&regmaster=0"
         "&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0";
}

std::string complete_login(const ServiceOptions& options, LoginSession& session, const LoginTicket& ticket,
                           const CancelToken& cancel) {
  HttpRequest request = login_request(options,
                                      options.endpoints.check_sig_host + "/check_sig?" +
                                          check_sig_query(options.endpoints, ticket.uin, ticket.signature),
                                      cancel);
  request.cookies = as_cookie_list(ticket.cookies);
  // The cookies stored below must be those this answer sets itself, not those of a page it
  // redirects to.
  request.follow_redirects = false;
  const HttpResponse response = http_get(request);

  const auto uin = response.cookies.find("uin");
  // Checked before storing, so an account that is not numeric leaves the session's previous
  // cookies in place. The missing uin is reported only after the store.
  if (uin != response.cookies.end() && !is_account_uin(normalize_uin(uin->second)))
    throw std::runtime_error("登录返回的账号不是纯数字，已停止登录");
  session.set_user_cookies(response.cookies);
  if (uin == response.cookies.end()) throw std::runtime_error("登录响应中没有 uin");
  return uin->second;
}

std::string welcome_line(const std::string& raw_uin) {
  return "登录成功,欢迎您，" + raw_uin;
}

SessionCredentials session_credentials(const LoginSession& session) {
  auto cookies = session.user_cookies();
  if (!cookies) throw std::runtime_error("尚未登录");
  const auto p_skey = cookies->find("p_skey");
  if (p_skey == cookies->end()) throw std::runtime_error("登录信息中缺少 p_skey");
  const auto uin = cookies->find("uin");
  if (uin == cookies->end()) throw std::runtime_error("登录信息中缺少 uin");
  SessionCredentials credentials;
  credentials.uin = normalize_uin(uin->second);
  // Tested on the normalised form, since the raw cookie value carries a prefix ("o0...") that is
  // not all digits.
  if (!is_account_uin(credentials.uin)) throw std::runtime_error("登录信息中的账号不是纯数字");
  credentials.g_tk = bkn(p_skey->second);
  // Moved last, because p_skey and uin above are iterators into this map.
  credentials.cookies = std::move(*cookies);
  return credentials;
}

// Space is trimmed first, since a line break after ");" would stop the stripping at the end.
// `_Callback({"a":1});` becomes `{"a":1}`, and an object without the wrapper passes unchanged.
std::string unwrap_vip_info(const std::string& body_bytes) {
  std::string text = trim_unicode(gbk_to_utf8(body_bytes));
  static constexpr std::string_view front = "_Callback(";
  // Skips leading characters that occur anywhere in front, not the exact prefix. It stops at the
  // "{" of an object, which is not among them.
  std::size_t begin = 0;
  while (begin < text.size() && front.find(text[begin]) != std::string_view::npos) ++begin;
  std::size_t end = text.size();
  while (end > begin && (text[end - 1] == ')' || text[end - 1] == ';')) --end;
  return text.substr(begin, end - begin);
}

UserPtr get_login_user_info(const ServiceOptions& options, const LoginSession& session,
                            const std::function<void(const std::string&)>& on_avatar,
                            const CancelToken& cancel) {
  // Throws before any request is sent when the session holds no usable login.
  const SessionCredentials credentials = session_credentials(session);
  HttpRequest request = login_request(options,
                                      options.endpoints.mobile_proxy_host + "/proxy/domain/" +
                                          options.endpoints.vip_info_host + "/fcg-bin/fcg_get_vipinfo_mobile",
                                      cancel);
  request.query = {{"get_all", "1"}, {"uin", credentials.uin}, {"g_tk", std::to_string(credentials.g_tk)}};
  request.cookies = as_cookie_list(credentials.cookies);
  request.headers = headers(options.endpoints);
  const HttpResponse response = http_get(request);

  const std::string json_text = unwrap_vip_info(response.body);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::parse_error&) {
    throw std::runtime_error("用户信息不是有效的 JSON");
  }

  // Placed after parsing and before the nick check: a body that is not JSON never reaches
  // on_avatar, while one without a nick does.
  if (on_avatar) on_avatar(avatar_url_for(options.endpoints, credentials.uin));

  // Each test guards the next, so a key is only looked up in a value already known to be an
  // object.
  if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_object() || !doc["data"].contains("nick"))
    throw std::runtime_error("用户信息中没有昵称 (data.nick)");
  const auto& nick = doc["data"]["nick"];
  // A nick that is not a string is kept as its JSON text, so the number 123 becomes "123".
  std::string nickname = nick.is_string() ? nick.get<std::string>() : nick.dump();
  return make_user(options.endpoints, credentials.uin, std::move(nickname));
}

}  // namespace tessaly
