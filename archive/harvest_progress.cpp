// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/harvest_progress.hpp"

#include <algorithm>

#include "archive/progress_bar.hpp"

namespace tessaly::archive {

void HarvestProgress::on_progress_text(const std::string& text) {
  console_.progress(text);
}

void HarvestProgress::on_message_count(long long count) {
  // The page loop makes count / 100 + 1 passes (count is -1 for an empty feed).
  pages_total_ = static_cast<std::size_t>(std::max<long long>(count / feed_page_size, 0)) + 1;
  started_ = Clock::now();
}

void HarvestProgress::on_batch(HarvestBatch batch) {
  items_ += batch.messages.size();
  pages_done_ = std::max(pages_done_, static_cast<std::size_t>(batch.page) + 1);
  state_.all_messages.insert(state_.all_messages.end(), std::make_move_iterator(batch.messages.begin()),
                             std::make_move_iterator(batch.messages.end()));
  state_.friends.insert(state_.friends.end(), std::make_move_iterator(batch.friends.begin()),
                        std::make_move_iterator(batch.friends.end()));
}

void HarvestProgress::on_progress(double /*fraction*/, const std::string& /*line*/) {
  // The line itself reaches stderr as a status line; the bar counts passes,
  // which also covers a feed of fewer than 100 items (one pass, 100%).
  const ProgressSample sample{pages_done_, pages_total_, items_};
  console_.progress(format_progress(sample, Clock::now() - started_, console_.is_terminal()));
}

void HarvestProgress::on_retry(const RetryNotice& notice) {
  // The bar would stand still for seconds; say why instead.
  console_.progress(retry_text(notice));
}

void HarvestProgress::on_finished(const HarvestSummary& summary) {
  summary_ = summary;
  console_.end_progress();
}

}  // namespace tessaly::archive
