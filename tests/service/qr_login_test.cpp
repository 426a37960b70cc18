// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <regex>

#include "core/base64.hpp"
#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::LogCapture;
using tessaly::test::quick_options;

namespace {

// Builds a status result without a server. The status comes from the real matcher, so it always
// fits the body; the cookies stand for those the answer would set.
QrStatusResult answer(const std::string& body, CookieMap cookies = {}) {
  QrStatusResult r;
  r.response.body = body;
  r.response.cookies = std::move(cookies);
  r.text = body;
  r.status = match_qr_status(body);
  return r;
}

}  // namespace

// The Chinese phrases are the markers and may stand anywhere in the body. The rows without a
// ptuiCB call show that its number plays no part.
TEST(QrStatus, MarkersDecideInTheirOrder) {
  const std::pair<std::string, QrStatus> cases[] = {
      {"ptuiCB('66','0','','0','二维码未失效。(123)', '')", QrStatus::not_expired},
      {"ptuiCB('67','0','','0','二维码认证中。(1)', '')", QrStatus::confirming},
      {"ptuiCB('65','0','','0','二维码已失效。(1)', '')", QrStatus::expired},
      {"ptuiCB('68','0','','0','本次登录已被拒绝', '')", QrStatus::refused},
      {"ptuiCB('0','0','https://x/check_sig?ptsigx=a&','0','登录成功！', 'nick')", QrStatus::logged_in},
      {"ptuiCB('10009','0','','0','系统繁忙', '')", QrStatus::none},
      {"", QrStatus::none},
      // Two markers: the earlier row of the table wins.
      {"登录成功 二维码未失效", QrStatus::not_expired},
      {"本次登录已被拒绝 二维码已失效", QrStatus::expired},
      {"登录成功 二维码认证中", QrStatus::confirming},
  };
  for (const auto& [body, status] : cases) EXPECT_EQ(match_qr_status(body), status) << body;
  // No known marker is not an end: a busy message or an empty body leaves the login open.
  EXPECT_FALSE(is_final(QrStatus::none));
  EXPECT_FALSE(is_final(QrStatus::not_expired));
  EXPECT_FALSE(is_final(QrStatus::confirming));
  EXPECT_TRUE(is_final(QrStatus::expired));
  EXPECT_TRUE(is_final(QrStatus::refused));
  EXPECT_TRUE(is_final(QrStatus::logged_in));
  EXPECT_EQ(qr_status_text(QrStatus::refused), "二维码状态：已拒绝");
  EXPECT_EQ(qr_status_text(QrStatus::none), "");
}

TEST(QrStatus, TimeTextIsShortestWithAFraction) {
  EXPECT_EQ(unix_time_text(1700000000.25), "1700000000.25");
  // A whole number of seconds still gets ".0", so the text always has a fraction.
  EXPECT_EQ(unix_time_text(1700000000.0), "1700000000.0");
  EXPECT_EQ(unix_time_text(1700000000.123456), "1700000000.123456");
  // The text must read back as the very same double, so no digit that matters may be dropped.
  EXPECT_EQ(std::stod(unix_time_text(1712345678.9876543)), 1712345678.9876543);
}

TEST(QrStatus, QueryTextsAreExact) {
  Endpoints e = default_endpoints();
  // Set here so that the expected texts below do not depend on the default address.
  e.login_success_url = "https://qzs.qzone.qq.com/qzone/v5/loginsucc.html?para=izone";
  // The address is percent-encoded, including ":", "/", "?" and "=". The empty login_sig and the
  // closing "&" belong to the text, and the time 1700000000.5 ends up behind "0-0-" in action.
  EXPECT_EQ(qr_status_query(e, 108966, 1700000000.5),
            "u1=https%3A%2F%2Fqzs.qzone.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone&ptqrtoken=108966"
            "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-1700000000.5"
            "&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40&aid=549000912&daid=5&");
  // The uin goes in with its leading "o0", and unlike the status query this one has no closing
  // "&".
  EXPECT_EQ(check_sig_query(e, "o0123", "SIG"),
            "pttype=1&uin=o0123&service=ptqrlogin&nodirect=0&ptsigx=SIG&s_url="
            "https%3A%2F%2Fqzs.qzone.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone"
            "&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login_hour=0&regmaster=0"
            "&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0");
}

TEST(QrLogin, QrStoresTheQrsigAndReturnsThePngAsBase64) {
  sim::ZoneSimulator simulator;
  simulator.start();
  const ServiceOptions options = quick_options(simulator.endpoints());
  LoginSession session;
  LogCapture log;

  const auto image = QR(options, session, log.log());
  ASSERT_TRUE(image.has_value());
  // One line of padded base64: no line breaks, and a length that is a multiple of four.
  EXPECT_EQ(image->find('\n'), std::string::npos);
  EXPECT_EQ(image->size() % 4, 0u);
  // If decoding fails, value_or gives an empty string, so the test reports a mismatch instead of
  // reading a missing value.
  EXPECT_EQ(base64_decode(*image).value_or("").substr(0, 8), "\x89PNG\r\n\x1a\n");
  ASSERT_TRUE(session.qrsig().has_value());

  const auto requests = simulator.requests_to("/ptqrshow");
  ASSERT_EQ(requests.size(), 1u);
  // The raw text is compared, so a reordered or differently encoded parameter would fail.
  EXPECT_EQ(requests[0].raw_query, std::string(qr_image_query));
  EXPECT_TRUE(requests[0].cookies.empty());
  // Passes with no user agent at all or with one that lacks "Safari"; only a browser-like one
  // fails.
  EXPECT_FALSE(requests[0].has_header("user-agent") &&
               requests[0].header("user-agent").find("Safari") != std::string::npos);

  // A second fetch replaces the stored value.
  const auto first = *session.qrsig();
  ASSERT_TRUE(QR(options, session, log.log()).has_value());
  EXPECT_FALSE(*session.qrsig() == first);
}

TEST(QrLogin, QrFailureLogsAndKeepsTheEarlierQrsig) {
  test::LocalServer server;
  // The handler reads both variables by reference, so changing them between calls changes the next
  // answer.
  int status = 200;
  bool set_cookie = true;
  server.server().Get("/ptqrshow", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (set_cookie) res.set_header("Set-Cookie", "qrsig=from-server");
    res.set_content("PNG", "image/png");
  });
  server.start();
  Endpoints e = default_endpoints();
  e.login_host = server.url();
  const ServiceOptions options = quick_options(e);
  LoginSession session;
  session.set_qrsig(std::string("earlier"));
  LogCapture log;

  status = 500;
  EXPECT_FALSE(QR(options, session, log.log()).has_value());
  // The failed answer carries a qrsig cookie as well, so this also shows that cookies of a failed
  // answer are not taken over.
  EXPECT_TRUE(session.qrsig() == std::optional<std::string>("earlier"));
  ASSERT_FALSE(log.entries().empty());
  EXPECT_EQ(log.entries().back().type, "ERROR");
  // rfind with position 0 looks only at the start, so this checks for a prefix.
  EXPECT_EQ(log.entries().back().message.rfind("二维码获取问题：", 0), 0u);

  // A success without the cookie stores "nothing", replacing the earlier value.
  status = 200;
  set_cookie = false;
  // "UE5H" is base64 for the three letters "PNG": the body is encoded without a check that it is
  // an image.
  EXPECT_EQ(QR(options, session, log.log()), std::optional<std::string>("UE5H"));
  EXPECT_FALSE(session.qrsig().has_value());
}

TEST(QrLogin, StatusCheckWithoutAQrCodeSendsNothing) {
  sim::ZoneSimulator simulator;
  simulator.start();
  LoginSession session;
  // A try block instead of EXPECT_THROW, because the message is examined as well: it has to
  // mention the QR code.
  try {
    check_qr_status(quick_options(simulator.endpoints()), session);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("二维码"), std::string::npos);
  }
  // The missing qrsig is noticed before any request goes out.
  EXPECT_TRUE(simulator.requests().empty());
}

TEST(QrLogin, StatusRequestCarriesTheTokenAndOnlyTheQrsigCookie) {
  sim::SimulatorOptions so;
  so.scan_after_polls = 3;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  const ServiceOptions options = quick_options(simulator.endpoints());
  LoginSession session;
  LogCapture log;
  ASSERT_TRUE(QR(options, session, log.log()));

  // With scan_after_polls at 3 the simulator answers the first two polls with these states, in
  // this order.
  EXPECT_EQ(check_qr_status(options, session).status, QrStatus::not_expired);
  EXPECT_EQ(check_qr_status(options, session).status, QrStatus::confirming);
  const auto requests = simulator.requests_to("/ptqrlogin");
  ASSERT_EQ(requests.size(), 2u);
  const auto& r = requests[0];
  // The token is derived from the stored qrsig, so token and cookie must come from the same QR
  // code.
  EXPECT_EQ(r.query_value("ptqrtoken"), std::to_string(ptqrToken(*session.qrsig())));
  ASSERT_EQ(r.cookies.size(), 1u);
  EXPECT_EQ(r.cookies[0].first, "qrsig");
  // EXPECT_TRUE on a comparison prints only the expression on failure, which keeps the cookie's
  // value out of the test output.
  EXPECT_TRUE(r.cookies[0].second == *session.qrsig());
  // Ten digits of whole seconds, then a fraction that is always present.
  EXPECT_TRUE(std::regex_match(*r.query_value("action"), std::regex(R"(0-0-\d{10}\.\d+)")));
  EXPECT_EQ(r.raw_query.rfind("u1=http%3A%2F%2F127.0.0.1%3A", 0), 0u);
  EXPECT_EQ(r.raw_query.back(), '&');
  EXPECT_FALSE(r.has_header("authority"));
}

TEST(QrLogin, FullLoginKeepsTheSignatureChecksOwnCookies) {
  sim::SimulatorOptions so;
  // The first poll already reports the login, so no polling loop is needed.
  so.scan_after_polls = 1;
  // Quotes in the nick have to survive the escaping in the answer's JSON and come back unchanged
  // in the username.
  so.nick = "小明\"同学\"";
  sim::ZoneSimulator simulator(so);
  simulator.start();
  const ServiceOptions options = quick_options(simulator.endpoints());
  LoginSession session;
  LogCapture log;
  ASSERT_TRUE(QR(options, session, log.log()));

  const QrStatusResult status = check_qr_status(options, session);
  ASSERT_EQ(status.status, QrStatus::logged_in);
  // Needs a result whose status is logged_in; the ticket takes its uin from the answer's cookies
  // and its signature from the text.
  const LoginTicket ticket = read_login_ticket(status);
  EXPECT_TRUE(ticket.uin == simulator.uin_cookie());
  EXPECT_EQ(ticket.signature.size(), 64u);

  const std::string raw_uin = complete_login(options, session, ticket);
  // The uin is returned raw, as the cookie has it. Only the user info further down strips the "o"
  // and the leading zero, giving 123456789.
  EXPECT_EQ(raw_uin, "o0123456789");
  EXPECT_EQ(welcome_line(raw_uin), "登录成功,欢迎您，o0123456789");
  const auto cookies = session.user_cookies();
  ASSERT_TRUE(cookies.has_value());
  // The redirect answer's own cookies, the expired one left out; the
  // redirect itself was not followed.
  EXPECT_TRUE(cookies->count("p_skey") && cookies->at("p_skey") == simulator.p_skey());
  EXPECT_EQ(cookies->count("skey"), 1u);
  // This is the cookie that the answer sends already expired.
  EXPECT_EQ(cookies->count("pt2gguin"), 0u);
  EXPECT_TRUE(simulator.requests_to("/qzone/v5/loginsucc.html").empty());

  // The signature check sent exactly the status answer's cookies.
  const auto check = simulator.requests_to("/check_sig");
  ASSERT_EQ(check.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [k, v] : check[0].cookies) names.push_back(k);
  // Sorted because only the set of cookies matters here, not the order they were sent in.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"supertoken", "superuin", "uin"}));

  std::string avatar;
  const UserPtr user = get_login_user_info(options, session, [&](const std::string& url) { avatar = url; });
  ASSERT_TRUE(user);
  EXPECT_EQ(user->uin, "123456789");
  EXPECT_EQ(user->username, "小明\"同学\"");
  // The callback receives an address, not image data, and the address is built from the stripped
  // account number.
  EXPECT_EQ(avatar, simulator.origin() + "/g?b=qq&nk=123456789&s=100");

  const auto vip = simulator.requests_to("/proxy/domain/vip.qzone.qq.com/fcg-bin/fcg_get_vipinfo_mobile");
  ASSERT_EQ(vip.size(), 1u);
  // g_tk is computed from the p_skey cookie, so this request needs both uin and p_skey in the
  // session.
  EXPECT_EQ(vip[0].raw_query, "get_all=1&uin=123456789&g_tk=" + std::to_string(bkn(simulator.p_skey())));
  // The host alone, without the simulator's port. The status request, by contrast, carries no such
  // header.
  EXPECT_EQ(vip[0].header("authority"), "127.0.0.1");
  EXPECT_EQ(vip[0].header("sec-fetch-mode"), "navigate");
  // The whole cookie map of the session goes along, unlike the status request with its single
  // cookie.
  EXPECT_EQ(vip[0].cookies.size(), cookies->size());
}

TEST(QrLogin, LoginTicketNeedsUinAndSignature) {
  // The signature is there, but without a uin cookie there is no ticket.
  EXPECT_THROW(read_login_ticket(answer("登录成功 ptsigx=abc&x")), std::runtime_error);
  EXPECT_THROW(read_login_ticket(answer("登录成功 no signature", {{"uin", "o01"}})), std::runtime_error);
  // The signature must end with "&" on its own line.
  EXPECT_THROW(read_login_ticket(answer("ptsigx=abc\n&登录成功", {{"uin", "o01"}})), std::runtime_error);
  // The first ptsigx is cut off by a line break before any "&" and does not count. The second ends
  // at its first "&", so the result is "sig2" and not a longer match. The text holds no login
  // marker either, so the status is not checked here.
  EXPECT_EQ(read_login_ticket(answer("ptsigx=a\nb ptsigx=sig2&k&ptsigx=x&", {{"uin", "o01"}})).signature,
            "sig2");
  // An empty signature is still a signature: the ticket is returned and nothing is thrown.
  EXPECT_EQ(read_login_ticket(answer("ptsigx=&", {{"uin", "o01"}})).signature, "");
}

TEST(QrLogin, CompletionFailures) {
  test::LocalServer server;
  std::vector<std::string> set_cookies;
  server.server().Get("/check_sig", [&](const httplib::Request&, httplib::Response& res) {
    // The list is read at each request, so a test sets it before calling. Each entry becomes a
    // Set-Cookie header of its own.
    for (const auto& c : set_cookies) res.set_header("Set-Cookie", c);
    res.set_redirect("/elsewhere", 302);
  });
  server.start();
  Endpoints e = default_endpoints();
  e.check_sig_host = server.url();
  const ServiceOptions options = quick_options(e);
  // The uin, the signature and the cookies to send, in this order.
  LoginTicket ticket{"o0123", "sig", {{"uin", "o0123"}}};

  // No uin in the answer: a failure, but the (empty) map is stored.
  {
    LoginSession session;
    EXPECT_THROW(complete_login(options, session, ticket), std::runtime_error);
    // The cookies are stored before the missing uin is reported, so after this failure the session
    // holds an empty map rather than none.
    ASSERT_TRUE(session.user_cookies().has_value());
    EXPECT_TRUE(session.user_cookies()->empty());
  }
  // A uin that is not an account number: refused and nothing stored.
  for (const std::string bad : {"o0../../x", "o0", "abc"}) {
    // The three values have path characters after the "o", nothing but a zero, and no "o" with
    // digits at all. The p_skey is a marker text to look for in the error message.
    set_cookies = {"uin=" + bad, "p_skey=SECRET-P-SKEY"};
    LoginSession session;
    try {
      complete_login(options, session, ticket);
      // ADD_FAILURE does not leave the test, so the remaining values are still tried.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find("SECRET-P-SKEY"), std::string::npos);
    }
    // Here the check comes before the storing, unlike with a missing uin.
    EXPECT_FALSE(session.has_user_cookies()) << bad;
  }
}

TEST(QrLogin, VipInfoWrapperAndGbk) {
  const std::string gbk_nick = "\xD0\xA1\xC3\xF7";  // 小明 in GBK
  const std::pair<std::string, std::string> cases[] = {
      {"  _Callback({\"data\":{\"nick\":\"" + gbk_nick + "\"}});\n ", "{\"data\":{\"nick\":\"小明\"}}"},
      {"\r\n_Callback({\"a\":1})", "{\"a\":1}"},
      {"{\"a\":1}", "{\"a\":1}"},
      {"_Callback(({\"a\":1}));;", "{\"a\":1}"},
      // The front is stripped character by character, so letters of the set go too.
      {"_Callback(black)", ""},
  };
  // Blanks, brackets and semicolons go from the ends however often they repeat, and a body without
  // the wrapper passes through unchanged. "black" vanishes because all its letters occur in
  // "_Callback(".
  for (const auto& [body, json] : cases) EXPECT_EQ(unwrap_vip_info(body), json) << json;
  // 0x81 opens a two-byte GBK character and no valid second byte follows, so the conversion fails
  // and is reported by throwing.
  EXPECT_THROW(unwrap_vip_info("_Callback(\x81)"), std::runtime_error);
}

TEST(QrLogin, UserInfoFailures) {
  struct Case {
    const char* name;
    std::string body;
    bool avatar_expected;
  };
  // The avatar is reported once the answer has been read as JSON, before the nick is looked up.
  // The first two bodies are readable and only lack the nick; the last two fail earlier, so the
  // callback is not reached.
  const Case cases[] = {
      {"no nick", "_Callback({\"code\":0,\"data\":{}});", true},
      {"no data", "_Callback({\"code\":-3000});", true},
      {"not json", "_Callback(<html>);", false},
      {"not gbk", std::string("_Callback({\"data\":{\"nick\":\"\x81\"}});"), false},
  };
  for (const auto& c : cases) {
    sim::SimulatorOptions so;
    so.vip_body = c.body;
    sim::ZoneSimulator simulator(so);
    simulator.start();
    LoginSession session;
    // Puts the login cookies in place without going through the QR code.
    test::log_in(session, simulator);
    bool avatar = false;
    EXPECT_THROW(get_login_user_info(quick_options(simulator.endpoints()), session,
                                     [&](const std::string&) { avatar = true; }),
                 std::runtime_error)
        << c.name;
    EXPECT_EQ(avatar, c.avatar_expected) << c.name;
  }

  // Nobody logged in, or the session lacks what the request needs: nothing is sent.
  sim::ZoneSimulator simulator;
  simulator.start();
  const ServiceOptions options = quick_options(simulator.endpoints());
  LoginSession session;
  EXPECT_THROW(get_login_user_info(options, session), std::runtime_error);
  // A uin alone is not enough, because g_tk needs the p_skey.
  session.set_user_cookies({{"uin", "o0123"}});
  EXPECT_THROW(get_login_user_info(options, session), std::runtime_error);
  // Setting cookies replaces the whole map, so the uin from before is gone and only the p_skey is
  // left.
  session.set_user_cookies({{"p_skey", "SECRET-P-SKEY"}});
  try {
    get_login_user_info(options, session);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    // Error texts may end up in a log, so the cookie's value must not appear in them.
    EXPECT_EQ(std::string(e.what()).find("SECRET-P-SKEY"), std::string::npos);
  }
  // All three calls failed on the session alone, before anything was sent.
  EXPECT_TRUE(simulator.requests().empty());
}
