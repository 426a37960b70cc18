// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content of a small offline archive with hostile texts, shared by the
// writer's unit tests and the real-browser test: saved, unsaved and
// ill-named pictures, a gone item, an undated one, comments, line breaks,
// and enough filler items over two years for several batches and months.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/settings.hpp"
#include "export/offline_site.hpp"

namespace tessaly::test {

// Texts that would run script or load something if they were ever parsed as markup.
inline const std::string kHostileText =
    "<img src=x onerror=\"document.title='pwned'\">\n第二行 </script><script>alert(1)</script>\n"
    "\"quotes\" & 'apostrophes' \\ backslash \u2028 line separator";
inline const std::string kHostileComment = "评论 <a href=\"http://evil.test/\">点我</a> &amp;";
inline const std::string kHostileName = "坏人<b onmouseover=alert(1)>";
inline const std::string kUniqueWord = "独一无二的词";

inline constexpr int kFillerItems = 150;

struct SiteFixture {
  OfflineSiteContent content;
  int saved_pictures = 0;    // pictures shown from pictures/
  int missing_pictures = 0;  // pictures shown as "not kept"
};

inline ArchivedItem fixture_item(std::int64_t id, const Endpoints& e, const std::string& uin,
                                 const std::string& name, std::optional<DateTime> time,
                                 const std::string& text) {
  ArchivedItem a;
  a.id = id;
  auto m = std::make_shared<Message>();
  m->user = make_user(e, uin, name);
  m->time = time;
  m->type = "说说";
  m->content = text;
  a.item.message = m;
  a.item.text = text;
  a.item.time_text = time ? format_datetime_seconds(*time) : "很久以前";
  return a;
}

// `picture_bytes(n)` gives the bytes of the n-th saved picture file.
inline SiteFixture hostile_site(const std::filesystem::path& account_dir,
                                const std::function<std::string(int)>& picture_bytes) {
  const Endpoints e = default_endpoints();
  SiteFixture f;
  OfflineSiteContent& c = f.content;
  c.owner_uin = "10001";
  c.owner_name = "小明 <i>";
  c.written_at = make_datetime(2024, 6, 1, 9, 30);
  std::filesystem::create_directories(account_dir / "pictures" / "2024");
  for (int n = 0; n < 3; ++n) {
    const std::string relative = "pictures/2024/20240305_08091" + std::to_string(n) + "_abc.png";
    std::ofstream(account_dir / relative, std::ios::binary) << picture_bytes(n);
    c.saved_pictures["http://img.test/" + std::to_string(n) + "/m/p.jpg"] = relative;
  }
  c.saved_pictures["http://img.test/evil1/m/p.jpg"] = "../../etc/passwd";
  c.saved_pictures["http://img.test/evil2/m/p.jpg"] = "javascript:alert(1)";

  // Deliberately not newest first: the writer orders them.
  ArchivedItem old =
      fixture_item(1, e, "10002", kHostileName, make_datetime(2023, 12, 31, 23, 59), "旧的一条");
  old.item.pictures = {"http://img.test/evil1/m/p.jpg", "http://img.test/evil2/m/p.jpg"};
  c.items.push_back(old);

  ArchivedItem hostile = fixture_item(2, e, "10001", "小明", make_datetime(2024, 3, 5, 8, 9), kHostileText);
  hostile.item.pictures = {"http://img.test/0/m/p.jpg", "http://img.test/1/m/p.jpg",
                           "http://img.test/unsaved/m/p.jpg"};
  hostile.item.message->comment = std::make_shared<Comment>(Comment{nullptr, std::nullopt, kHostileComment});
  hostile.item.comment_time_text = "3月5日 09:00";
  c.items.push_back(hostile);

  ArchivedItem gone = fixture_item(3, e, "10003", "小红", make_datetime(2024, 3, 1, 7, 0), "这条已经删了");
  gone.gone_since = 7;
  gone.item.pictures = {"http://img.test/2/m/p.jpg"};
  // A comment dated as the item itself: its time is not shown a second time.
  gone.item.message->comment =
      std::make_shared<Comment>(Comment{nullptr, make_datetime(2024, 3, 1, 7, 0), "同一时间的评论"});
  c.items.push_back(gone);

  c.items.push_back(fixture_item(4, e, "10003", "小红", std::nullopt, "没有时间的一条 " + kUniqueWord));

  for (int i = 0; i < kFillerItems; ++i) {
    const DateTime t = make_datetime(2023, 11, 28, 12, 0) - std::chrono::hours(97 * i);
    std::string text = "第 " + std::to_string(i) + " 条填充内容\n换行之后的一句话。";
    if (i == 77) text += kUniqueWord;
    c.items.push_back(
        fixture_item(100 + i, e, i % 2 ? "10002" : "10003", i % 2 ? kHostileName : "小红", t, text));
  }
  f.saved_pictures = 3;    // two on the hostile item, one on the gone item
  f.missing_pictures = 3;  // the unsaved one and the two ill-named ones

  c.people = {{"10001", "小明", std::nullopt},
              {"10002", kHostileName, std::string("pictures/2024/20240305_080912_abc.png")},
              {"10003", "小红", std::string("https://evil.test/avatar.png")}};
  return f;
}

}  // namespace tessaly::test
