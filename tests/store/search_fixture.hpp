// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small archive for the search and timeline tests: items of every kind,
// Latin and Chinese texts, texts with the characters the full-text query
// language gives a meaning to, a comment-only word and a leap day.
#include <map>
#include <string>

#include "store/archive.hpp"
#include "store_fixtures.hpp"

namespace tessaly::test {

inline const std::string search_owner_uin = "10000";
inline const std::string search_owner_name = "阿泽";

struct FixtureItem {
  std::string key;  // how the tests name it
  ItemSpec spec;
};

inline ItemSpec spec_of(std::string uin, std::string name, std::string text, DateTime time,
                        std::vector<std::string> pictures = {}, std::optional<std::string> comment = {}) {
  ItemSpec spec;
  spec.uin = std::move(uin);
  spec.name = std::move(name);
  spec.text = std::move(text);
  spec.time = time;
  spec.time_text = format_datetime_seconds(time);
  spec.pictures = std::move(pictures);
  spec.comment = std::move(comment);
  return spec;
}

inline std::vector<FixtureItem> search_fixture_items() {
  return {
      {"A", spec_of("10000", "阿泽", "阿泽 ：端午节吃粽子，Hello World", make_datetime(2024, 6, 10, 9, 0),
                    {"http://img.test/a.jpg"})},
      {"E", spec_of("20001", "小雨", "say \"hi\" *star* well-known", make_datetime(2024, 2, 28, 8, 0), {},
                    "只在评论里出现的词：银杏")},
      {"B", spec_of("20001", "小雨", "留言：下雨了记得带伞", make_datetime(2023, 6, 10, 20, 0), {}, "谢谢")},
      {"G", spec_of("20003", "Zhang San", "二月末", make_datetime(2023, 2, 28, 23, 59))},
      {"C", spec_of("20002", "老王", "转发 一篇文章: C++ AND Rust", make_datetime(2022, 3, 15, 12, 0))},
      {"D", spec_of("20003", "Zhang San", "周末去爬山\n100% 完成_任务", make_datetime(2020, 2, 29, 7, 0),
                    {"http://img.test/d1.jpg", "http://img.test/d2.jpg"})},
      {"F", spec_of("20002", "老王", "雨", make_datetime(2019, 6, 10, 6, 0))},
  };
}

// Writes the fixture into `file`; returns the archive id of each item by key.
inline std::map<std::string, std::int64_t> write_search_fixture(const std::filesystem::path& file) {
  Archive archive(file, ArchiveAccess::write);
  archive.set_owner(search_owner_uin, search_owner_name);
  const std::int64_t run = archive.begin_harvest(HarvestMode::first);
  StoredPage page;
  const auto items = search_fixture_items();
  for (const FixtureItem& item : items) {
    page.items.push_back(make_item(item.spec));
    page.people.push_back(page.items.back().message->user);
  }
  page.reaches_end = true;
  const PageResult result = archive.store_page(run, page);
  archive.end_harvest(run, RunOutcome::complete, 0);
  std::map<std::string, std::int64_t> ids;
  for (std::size_t i = 0; i < items.size(); ++i) ids[items[i].key] = result.item_ids[i];
  return ids;
}

}  // namespace tessaly::test
