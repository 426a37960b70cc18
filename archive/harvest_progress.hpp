// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive's harvest observer: appends each page's records to the
// collections and keeps the progress line on stderr up to date.
#include <chrono>
#include <cstddef>

#include "archive/console.hpp"
#include "model/content_state.hpp"
#include "service/harvest.hpp"
#include "sync/sync_observer.hpp"

namespace tessaly::archive {

class HarvestProgress : public SyncObserver {
 public:
  using Clock = std::chrono::steady_clock;

  HarvestProgress(ContentState& state, Console& console) : state_(state), console_(console) {}

  void on_progress_text(const std::string& text) override;
  void on_message_count(long long count) override;
  void on_batch(HarvestBatch batch) override;
  void on_progress(double fraction, const std::string& line) override;
  void on_retry(const RetryNotice& notice) override;
  void on_finished(const HarvestSummary& summary) override;

  const HarvestSummary& summary() const { return summary_; }
  std::size_t items() const { return items_; }

 private:
  ContentState& state_;
  Console& console_;
  Clock::time_point started_ = Clock::now();
  std::size_t pages_total_ = 1;  // the passes of the page loop
  std::size_t pages_done_ = 0;
  std::size_t items_ = 0;
  HarvestSummary summary_;
};

}  // namespace tessaly::archive
