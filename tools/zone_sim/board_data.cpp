// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/board_data.hpp"

namespace tessaly::sim {

namespace {

// Builds a board whose content follows entirely from each message's number: remainders of that
// number choose the guest, the emoticon, the hostile markup, the secret flag and the reply. The
// same arguments therefore give the same board. The HTML and UBB bodies are made separately from
// the same number, and only the HTML one carries the hostile part.
constexpr const char* kGuests[] = {"小林", "阿青", "木木", "周周", "晚风"};

// Markup that must never run or reach a terminal as it is.
const char* kHostile =
    "<script>alert(1)</script><img src=x onerror=\"alert(2)\">\x1b]0;title\x07"
    "\xE2\x80\xAE反向<a href=\"javascript:alert(3)\">点我</a>";

std::string message_html(std::size_t i) {
  std::string html = "第 " + std::to_string(i) + " 条留言<br>第二行";
  if (i % 5 == 0) html += "<img src=\"http://qzonestyle.gtimg.cn/qzone/em/e100.gif\">";
  if (i % 11 == 0) html += kHostile;
  return html;
}

std::string message_ubb(std::size_t i) {
  std::string ubb = "第 " + std::to_string(i) + " 条留言\n第二行";
  if (i % 5 == 0) ubb += "[em]e100[/em]";
  return ubb;
}

}  // namespace

// With first_id 1 and count 3 the numbers run 3, 2, 1, the newest message having the highest.
std::vector<SimBoardMessage> generated_board(std::size_t count, long long newest_time, long long first_id) {
  std::vector<SimBoardMessage> messages;
  messages.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Numbered from the oldest, so that messages added later get higher numbers.
    const std::size_t i = static_cast<std::size_t>(first_id) + count - 1 - n;
    SimBoardMessage m;
    m.id = std::to_string(i);
    m.uin = std::to_string(20000 + i % 5);
    m.nickname = kGuests[i % 5];
    m.html = message_html(i);
    m.ubb = message_ubb(i);
    m.pubtime = newest_time - static_cast<long long>(n) * 3600;
    m.secret = i % 7 == 0;
    // The reply comes a minute after its message, so one on the newest message is later than
    // newest_time.
    if (i % 3 == 0)
      m.replies.push_back({"123456789", "测试用户", "谢谢<br>常来[em]e113[/em]", m.pubtime + 60});
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace tessaly::sim
