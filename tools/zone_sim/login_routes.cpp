// SPDX-License-Identifier: GPL-3.0-or-later
// The QR-code login: the code, its status checks, the signature check that
// hands out the session cookies, and the page it redirects to.
#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"
#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/request_text.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// Runs the login as a chain of requests over shared state. /ptqrshow issues a qrsig and registers
// it in impl.polls, and /ptqrlogin counts the polls of that qrsig until the configured outcome is
// due. A confirming poll stores a signature in impl.signatures, which /check_sig then exchanges
// for session cookies and a redirect to the success page. A client must carry the cookies of each
// step into the next, because the lookups start from them. Both maps are used only under
// impl.mutex.
const char* login_success_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>登录成功</title></head>"
    "<body><p>登录成功</p></body></html>";

// The values are pasted between single quotes without escaping, so callers must pass text free of
// quotes and backslashes.
void answer_status(httplib::Response& res, const std::string& code, const std::string& text,
                   const std::string& url = "", const std::string& nick = "") {
  res.set_content("ptuiCB('" + code + "','0','" + url + "','0','" + text + "', '" + nick + "')\r\n",
                  "application/javascript; charset=utf-8");
}

// A new qrsig for every fetch of the code.
void show_code(SimState& impl, httplib::Response& res) {
  std::string qrsig;
  {
    std::lock_guard lock(impl.mutex);
    // The counter is raised under the lock, so each fetch seeds its own sequence: the first adds
    // 1000003, the second 2000006. The same options and order of fetches repeat the same seeds.
    Random random(hash_text(impl.options.uin) + 1000003 * ++impl.counter + impl.options.feed.seed);
    qrsig = secret_token(random, 40);
    // Registers the qrsig with no polls yet; check_status answers 400 for one that is not in this
    // map.
    impl.polls[qrsig] = 0;
  }
  // The code carries the token derived from qrsig, not qrsig itself. Opening the address changes
  // no state, since the login advances by polls alone.
  const std::string png = qr_code_png(impl.origin + "/sim/scan?k=" + std::to_string(ptqrToken(qrsig)));
  res.set_header("Set-Cookie", "qrsig=" + qrsig + "; Path=/; HttpOnly");
  res.set_content(png, "image/png");
}

// The phone confirmed: the signature-check address and the first cookies.
void confirm_login(SimState& impl, const std::string& qrsig, int poll, httplib::Response& res) {
  std::string signature;
  {
    std::lock_guard lock(impl.mutex);
    // Seeded by qrsig alone, so a further confirming poll stores the same signature again instead
    // of adding another.
    Random random(hash_text(qrsig));
    signature = hex_token(random, 64);
    impl.signatures[signature] = impl.uin_cookie;
  }
  const std::string url = impl.endpoints.check_sig_host + "/check_sig?" +
                          check_sig_query(impl.endpoints, impl.uin_cookie, signature);
  res.set_header("Set-Cookie", "uin=" + impl.uin_cookie + "; Path=/");
  res.set_header("Set-Cookie", "superuin=" + impl.uin_cookie + "; Path=/");
  // Seeded by the poll number, so unlike the signature this token changes when a later poll
  // confirms again.
  Random token_random(static_cast<std::uint64_t>(poll));
  res.set_header("Set-Cookie", "supertoken=" + hex_token(token_random, 10) + "; Path=/");
  res.set_header("Set-Cookie", "pt_recent_uins=; Max-Age=0; Path=/");
  answer_status(res, "0", "登录成功！", url, impl.options.nick);
}

void check_status(SimState& impl, const httplib::Request& req, httplib::Response& res) {
  const std::string qrsig = cookie_value(req.get_header_value("Cookie"), "qrsig");
  const std::string token = req.has_param("ptqrtoken") ? req.get_param_value("ptqrtoken") : "";
  int n = 0;
  ScanOutcome outcome;
  int after;
  {
    std::lock_guard lock(impl.mutex);
    const auto it = impl.polls.find(qrsig);
    // The cookie must name a registered qrsig and the query must carry the token computed from it.
    // A request refused here is not counted as a poll.
    if (qrsig.empty() || it == impl.polls.end() || token != std::to_string(ptqrToken(qrsig))) {
      res.status = 400;
      answer_status(res, "10006", "请求参数错误，请刷新页面后重试。");
      return;
    }
    n = ++it->second;
    outcome = impl.scan;
    after = impl.scan_after;
  }
  // Tested before the count, so this outcome shows from the first poll on.
  if (outcome == ScanOutcome::no_marker) return answer_status(res, "10009", "系统繁忙，请稍后再试。");
  // With scan_after 3, poll 1 answers 66, poll 2 answers 67 and poll 3 and later ones give the
  // outcome. With scan_after 1 the first poll already gives it.
  if (n < after - 1)
    return answer_status(res, "66", "二维码未失效。(" + std::to_string(3286418816u + n) + ")");
  if (n == after - 1) return answer_status(res, "67", "二维码认证中。(1213571914)");
  if (outcome == ScanOutcome::refuse) return answer_status(res, "68", "本次登录已被拒绝");
  if (outcome == ScanOutcome::expire) return answer_status(res, "65", "二维码已失效。(4028411)");
  confirm_login(impl, qrsig, n, res);
}

// The signature check: a redirect that carries the session cookies.
void check_signature(SimState& impl, const httplib::Request& req, httplib::Response& res) {
  const std::string signature = req.has_param("ptsigx") ? req.get_param_value("ptsigx") : "";
  const std::string cookie_uin = cookie_value(req.get_header_value("Cookie"), "uin");
  bool ok = false;
  {
    std::lock_guard lock(impl.mutex);
    const auto it = impl.signatures.find(signature);
    // Three things must agree: the signature is known, it was issued for the uin in the cookie,
    // and the query names that same uin. The entry is not erased, so a repeated request passes
    // too.
    ok = it != impl.signatures.end() && it->second == cookie_uin && req.get_param_value("uin") == cookie_uin;
  }
  if (!ok) {
    // The status is not set to an error, so a client has to notice the failure by the absent
    // redirect and cookies.
    res.set_content("<html><body>签名校验失败</body></html>", "text/html; charset=utf-8");
    return;
  }
  impl.begin_session();
  // The expiry date in the past makes the client drop this cookie, although a value is sent with
  // it.
  res.set_header("Set-Cookie",
                 "pt2gguin=" + impl.uin_cookie + "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/");
  res.set_header("Set-Cookie", "uin=" + impl.uin_cookie + "; Path=/; Domain=127.0.0.1");
  res.set_header("Set-Cookie", "skey=@" + impl.p_skey.substr(0, 9) + "; Path=/");
  res.set_header("Set-Cookie", "p_uin=" + impl.uin_cookie + "; Path=/");
  res.set_header("Set-Cookie", "p_skey=" + impl.p_skey + "; Path=/; HttpOnly");
  // Needs a p_skey of at least 10 characters, as substr throws when the start lies past the end;
  // the full token takes 30.
  res.set_header("Set-Cookie", "pt4_token=" + impl.p_skey.substr(10, 20) + "; Path=/");
  res.set_redirect(impl.endpoints.login_success_url, 302);
}

}  // namespace

// The handlers keep a reference to impl, so it must outlive the server. Where impl.delay() returns
// false they leave the response untouched.
void add_login_routes(httplib::Server& server, SimState& impl) {
  server.Get("/ptqrshow", [&impl](const httplib::Request&, httplib::Response& res) {
    if (impl.delay()) show_code(impl, res);
  });
  server.Get("/ptqrlogin", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (impl.delay()) check_status(impl, req, res);
  });
  server.Get("/check_sig", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (impl.delay()) check_signature(impl, req, res);
  });
  server.Get("/qzone/v5/loginsucc.html", [&impl](const httplib::Request&, httplib::Response& res) {
    if (impl.delay()) res.set_content(login_success_page, "text/html; charset=utf-8");
  });
  server.Get("/sim/scan", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><meta charset=\"utf-8\"><p>Tessaly "
        "本地模拟服务：此二维码会按模拟设置自动确认登录。</p>",
        "text/html; charset=utf-8");
  });
}

}  // namespace tessaly::sim
