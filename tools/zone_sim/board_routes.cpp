// SPDX-License-Identifier: GPL-3.0-or-later
// The message board: get_msgb pages of `num` messages from `start`, as JSONP
// (or JSON), with the throttling and expired-login answers the script asks for.
#include <nlohmann/json.hpp>

#include "tools/zone_sim/query_number.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// A request's start and num are read first, then tested against the session, the script's faults
// and the allowed range, and only then used to cut a page out of the messages. All of this happens
// under the script's lock, and the result is turned into a string before the lock is released. The
// JSON or JSONP wrapping is then added without it. Uins are stored as text but sent as numbers, so
// they must be decimal or std::stoll throws.
nlohmann::json message_json(const SimBoardMessage& m) {
  nlohmann::json replies = nlohmann::json::array();
  for (const SimBoardReply& r : m.replies)
    replies.push_back(
        {{"uin", std::stoll(r.uin)}, {"nick", r.nick}, {"content", r.content}, {"time", r.time}});
  return {{"id", m.id},
          {"uin", std::stoll(m.uin)},
          {"nickname", m.nickname},
          {"htmlContent", m.html},
          {"ubbContent", m.ubb},
          {"pubtime", m.pubtime},
          {"secret", m.secret ? 1 : 0},
          {"replyList", replies}};
}

// The answer for `start`, `num` with the script's faults.
nlohmann::json board_answer(const SimState& impl, const BoardScript& script, const httplib::Request& req) {
  const long long start = query_number(req, "start", 0, -1);
  const long long num = query_number(req, "num", 10, -1);
  // The order of the checks decides which error shows: a bad session or foreign hostUin, then
  // expiry, then throttling, then bad parameters. If both thresholds cover `start`, the answer is
  // -3000.
  if (!session_ok(impl, req) || req.get_param_value("hostUin") != impl.options.uin)
    return {{"code", -3000}, {"subcode", -4001}, {"message", "请先登录"}};
  // The fault depends on the position asked for, not on how many requests came before: with
  // expire_from 20, start=10 is answered however often it is repeated and start=20 fails at once.
  if (script.expire_from && start >= *script.expire_from)
    return {{"code", -3000}, {"subcode", -4001}, {"message", "请先登录"}};
  if (script.throttle_from && start >= *script.throttle_from)
    return {{"code", -10000}, {"message", "使用人数过多，请稍后再试"}};
  // Out-of-range values are refused, not clamped. A start beyond the last message is allowed and
  // gives an empty list with code 0 and the true total.
  if (start < 0 || num <= 0 || num > 100) return {{"code", -4009}, {"message", "参数错误"}};
  nlohmann::json list = nlohmann::json::array();
  const auto total = static_cast<long long>(script.messages.size());
  // With 25 messages, start=20 and num=10 the bound is min(25, 30), so five messages go out.
  for (long long i = start; i < std::min(total, start + num); ++i)
    list.push_back(message_json(script.messages[i]));
  return {{"code", 0},
          {"subcode", 0},
          {"message", ""},
          {"data",
           {{"total", total},
            {"commentList", list},
            {"authorInfo", {{"uin", std::stoll(impl.options.uin)}, {"nickname", impl.options.nick}}}}}};
}

}  // namespace

void add_board_routes(httplib::Server& server, SimState& impl) {
  server.Get(R"(/proxy/domain/([^/]+)/cgi-bin/new/get_msgb)",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               if (!impl.delay()) return;
               BoardScript& script = *impl.options.board;
               // Declared outside the locked block so that the finished text and the format flag,
               // both taken in one locked step, outlive the lock.
               std::string body;
               bool plain = false;
               {
                 const std::lock_guard lock(script.mutex);
                 ++script.requests;
                 body = board_answer(impl, script, req).dump();
                 plain = script.plain_json;
               }
               if (plain)
                 res.set_content(body, "application/json; charset=utf-8");
               else
                 res.set_content("_Callback(" + body + ");", "application/x-javascript; charset=utf-8");
             });
}

}  // namespace tessaly::sim
