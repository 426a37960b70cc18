// SPDX-License-Identifier: GPL-3.0-or-later
// The record of which stretches of the feed an unfinished full harvest
// stored, and how a resuming run joins them although new posts moved every
// offset.
#include <gtest/gtest.h>

#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

// A feed whose items are numbered from the oldest: new posts go on top.
class Feed {
 public:
  explicit Feed(int items) {
    for (int i = 0; i < items; ++i) post();
  }
  void post() {
    test::ItemSpec spec;
    spec.text = "第 " + std::to_string(next_) + " 条";
    spec.time = make_datetime(2024, 1, 1, 0, 0) + std::chrono::hours(next_);
    spec.time_text = format_datetime_seconds(spec.time);
    items_.insert(items_.begin(), test::make_item(spec));
    ++next_;
  }
  StoredPage page(std::int64_t offset) const {
    StoredPage page;
    page.offset = offset;
    for (std::int64_t i = offset; i < offset + 100 && i < std::int64_t(items_.size()); ++i) {
      page.items.push_back(items_[std::size_t(i)]);
    }
    page.reaches_end = offset + 100 >= std::int64_t(items_.size());
    return page;
  }

 private:
  std::vector<FeedItem> items_;
  int next_ = 0;
};

std::string text_of(Archive& archive, std::int64_t id) {
  for (const auto& a : archive.load_items(test::store_endpoints())) {
    if (a.id == id) return a.item.text;
  }
  return "?";
}

// "first text .. last text @first_offset..last_offset [end]" per stretch.
std::vector<std::string> stretches(Archive& archive, std::int64_t cycle) {
  std::vector<std::string> out;
  for (const FeedSegment& s : archive.segments(cycle)) {
    out.push_back(text_of(archive, s.first_item) + " .. " + text_of(archive, s.last_item) + " @" +
                  std::to_string(s.first_offset) + ".." + std::to_string(s.last_offset) +
                  (s.reaches_end ? " end" : ""));
  }
  return out;
}

TEST(Resume, StretchesJoinByTheirAnchorItemsAfterTheFeedGrew) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  Feed feed(500);  // offset 0 is "第 499 条"

  // A full harvest reads pages 0 and 1, loses page 2, reads page 3, is killed.
  const auto full = archive.begin_harvest(HarvestMode::full);
  for (const std::int64_t offset : {0, 100, 300}) archive.store_page(full, feed.page(offset));
  EXPECT_EQ(archive.open_cycle(), full);
  EXPECT_EQ(stretches(archive, full),
            (std::vector<std::string>{"第 499 条 .. 第 300 条 @0..199", "第 199 条 .. 第 100 条 @300..399"}));

  // Thirty new posts later the resuming run reads the top, then each gap from
  // one item above it (the anchor) until it meets the next stretch.
  for (int i = 0; i < 30; ++i) feed.post();
  const auto resume = archive.begin_harvest(HarvestMode::resume);
  EXPECT_EQ(archive.store_page(resume, feed.page(0)).new_items, 30);
  EXPECT_EQ(stretches(archive, full),
            (std::vector<std::string>{"第 529 条 .. 第 300 条 @0..229", "第 199 条 .. 第 100 条 @300..399"}));
  EXPECT_EQ(archive.store_page(resume, feed.page(229)).new_items, 99);
  EXPECT_EQ(archive.store_page(resume, feed.page(328)).new_items, 1);  // meets "第 199 条"
  EXPECT_EQ(stretches(archive, full), (std::vector<std::string>{"第 529 条 .. 第 100 条 @0..429"}));
  EXPECT_EQ(archive.store_page(resume, feed.page(429)).new_items, 99);
  EXPECT_EQ(archive.store_page(resume, feed.page(528)).new_items, 1);
  EXPECT_EQ(stretches(archive, full), (std::vector<std::string>{"第 529 条 .. 第 0 条 @0..529 end"}));

  EXPECT_EQ(archive.item_count(), 530);
  EXPECT_EQ(archive.complete_cycle(resume), 0);
  EXPECT_FALSE(archive.open_cycle());
  EXPECT_TRUE(archive.segments(full).empty());
}

TEST(Resume, UpdatesHaveNoCycleAndANewFullHarvestStartsAfresh) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  Feed feed(300);
  EXPECT_FALSE(archive.open_cycle());
  EXPECT_THROW(archive.begin_harvest(HarvestMode::resume), ArchiveError);

  const auto first = archive.begin_harvest(HarvestMode::first);
  archive.store_page(first, feed.page(0));
  const auto update = archive.begin_harvest(HarvestMode::update);
  archive.store_page(update, feed.page(0));
  EXPECT_EQ(archive.open_cycle(), first);  // an update does not close it

  const auto full = archive.begin_harvest(HarvestMode::full);
  EXPECT_EQ(archive.open_cycle(), full);
  EXPECT_TRUE(archive.segments(first).empty());
  archive.store_page(full, feed.page(0));
  archive.store_page(full, feed.page(100));
  archive.store_page(full, feed.page(200));
  EXPECT_EQ(stretches(archive, full), (std::vector<std::string>{"第 299 条 .. 第 0 条 @0..299 end"}));
}

}  // namespace
}  // namespace tessaly
