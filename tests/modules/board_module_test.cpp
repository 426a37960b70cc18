// SPDX-License-Identifier: GPL-3.0-or-later
// The board module against the simulator: the first read, an update that
// stops at the first page without anything new, a resume after throttling,
// the expired login, private messages and hostile markup.
#include <gtest/gtest.h>

#include "modules/module_fixture.hpp"
#include "store/board_state.hpp"
#include "sync/board_module.hpp"

namespace tessaly {
namespace {

// Each test fills a board script shared with the running simulator, reads it through the fixture's
// read() and checks the report, the chosen mode and the messages found in the archive file. The
// script stays reachable through board_, so a test can add messages, set a fault or zero the
// request counter around a read, and does so under the script's mutex. start_with() has to come
// first, since it both sets board_ and starts the simulator.
constexpr long long kNewest = 1700000000;

class BoardModuleTest : public test::ModuleFixture {
 protected:
  // The messages are set without the lock because the simulator has not started yet. board_ takes
  // its own reference before options is moved away.
  void start_with(std::size_t count) {
    sim::SimulatorOptions options;
    options.board->messages = sim::generated_board(count, kNewest);
    board_ = options.board;
    start(std::move(options));
  }

  // Opens the file again, read-only, so a test sees what reached the disk. The writing archive
  // inside read() is closed by the time that call returns.
  std::vector<BoardMessage> stored() {
    Archive archive(Archive::file_in(dir_), ArchiveAccess::read);
    return board_state::messages(archive.database());
  }

  std::size_t board_requests() const {
    const std::lock_guard lock(board_->mutex);
    return board_->requests;
  }

  BoardModule module_;
  std::shared_ptr<sim::BoardScript> board_;
};

TEST_F(BoardModuleTest, FirstReadKeepsEveryMessageWithRepliesAndPrivateMarker) {
  start_with(45);
  const ModuleReport report = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::first);
  EXPECT_EQ(report.outcome, RunOutcome::complete);
  EXPECT_EQ(report.summary.messages, 45);
  // The counts fit pages of twenty: 20, 20 and 5.
  EXPECT_EQ(board_requests(), 3u);
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 45u);
  EXPECT_EQ(messages.front().id, "45");
  EXPECT_EQ(messages.front().time, kNewest);
  EXPECT_EQ(messages.back().id, "1");
  // The id must be among the stored ones, since the iterator is dereferenced directly.
  const auto by_id = [&](const std::string& id) {
    return *std::find_if(messages.begin(), messages.end(), [&](const BoardMessage& m) { return m.id == id; });
  };
  EXPECT_TRUE(by_id("14").secret);
  EXPECT_FALSE(by_id("13").secret);
  ASSERT_EQ(by_id("30").replies.size(), 1u);
  EXPECT_EQ(by_id("30").replies[0].text, "谢谢\n常来[表情e113]");
  EXPECT_EQ(by_id("10").text, "第 10 条留言\n第二行[表情e100]");
  EXPECT_TRUE(log_.contains("留言板：共保存 45 条留言，本次新增或更新 45 条", "SUCCESS"));
}

TEST_F(BoardModuleTest, HostileMarkupIsKeptRawAndStoredAsHarmlessText) {
  start_with(11);
  read(module_);
  const auto messages = stored();
  ASSERT_FALSE(messages.empty());
  const BoardMessage& hostile = messages.front();  // number 11
  ASSERT_EQ(hostile.id, "11");
  EXPECT_NE(hostile.markup.find("<script>"), std::string::npos);
  // Besides tags and script code the list holds terminal control bytes and U+202E, the
  // right-to-left override, which can reorder the text shown around it.
  for (const char* bad : {"<", "alert(1)", "\x1b", "\x07", "\xE2\x80\xAE", "javascript:"})
    EXPECT_EQ(hostile.text.find(bad), std::string::npos) << bad << " in " << hostile.text;
  EXPECT_NE(hostile.text.find("点我"), std::string::npos);
}

TEST_F(BoardModuleTest, UpdateReadsTheNewestPagesUntilNothingIsNew) {
  start_with(60);
  read(module_);
  {
    const std::lock_guard lock(board_->mutex);
    // Numbers 61 to 63, dated from two hours later. They go in front because the board is kept
    // newest first.
    const auto added = sim::generated_board(3, kNewest + 7200, 61);
    board_->messages.insert(board_->messages.begin(), added.begin(), added.end());
    board_->requests = 0;
  }
  const ModuleReport report = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::update);
  EXPECT_EQ(report.outcome, RunOutcome::complete);
  EXPECT_EQ(report.summary.messages, 3);
  // The first page held the new ones, the second nothing new.
  EXPECT_EQ(board_requests(), 2u);
  EXPECT_EQ(stored().size(), 63u);
  EXPECT_EQ(stored().front().id, "63");
}

TEST_F(BoardModuleTest, ThrottledReadKeepsItsPlaceAndResumesThere) {
  start_with(70);
  {
    const std::lock_guard lock(board_->mutex);
    // The pages at 0 and 20 are still answered and the one at 40 is refused, which leaves 40
    // messages stored.
    board_->throttle_from = 40;
  }
  const ModuleReport stopped = read(module_);
  EXPECT_EQ(stopped.outcome, RunOutcome::throttled);
  EXPECT_EQ(stored().size(), 40u);
  EXPECT_TRUE(log_.any_contains("使用人数过多"));
  {
    const std::lock_guard lock(board_->mutex);
    // With the throttle still set, the resumed read would stop at the same place again.
    board_->throttle_from.reset();
    board_->requests = 0;
  }
  const ModuleReport resumed = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::resume);
  EXPECT_EQ(resumed.outcome, RunOutcome::complete);
  EXPECT_EQ(board_requests(), 2u);  // from 40: two pages
  EXPECT_EQ(stored().size(), 70u);
  // A third read shows that finishing the resumed one clears the kept place: the mode is update,
  // not resume.
  read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::update);
}

TEST_F(BoardModuleTest, ExpiredLoginEndsTheReadWithWhatCameBefore) {
  start_with(50);
  {
    const std::lock_guard lock(board_->mutex);
    // Only the page at 0 is answered, hence the 20 messages below.
    board_->expire_from = 20;
  }
  const ModuleReport report = read(module_);
  EXPECT_EQ(report.outcome, RunOutcome::login_expired);
  EXPECT_EQ(stored().size(), 20u);
  EXPECT_TRUE(log_.contains("留言板：登录已失效，请重新登录后继续", "ERROR"));
}

TEST_F(BoardModuleTest, PlainJsonAnswersAreReadToo) {
  start_with(5);
  {
    const std::lock_guard lock(board_->mutex);
    board_->plain_json = true;
  }
  EXPECT_EQ(read(module_).outcome, RunOutcome::complete);
  EXPECT_EQ(stored().size(), 5u);
}

}  // namespace
}  // namespace tessaly
