// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stores every page a harvest hands over in the archive, one transaction a
// page, and passes the page on to the front end's observer.
#include <string>

#include "service/harvest.hpp"
#include "store/archive.hpp"

namespace tessaly {

class ArchivingObserver : public HarvestObserver {
 public:
  ArchivingObserver(Archive& archive, std::int64_t harvest, HarvestObserver& next)
      : archive_(archive), harvest_(harvest), next_(next) {}

  void on_progress_text(const std::string& text) override { next_.on_progress_text(text); }
  void on_message_count(long long count) override;
  void on_batch(HarvestBatch batch) override;
  void on_progress(double fraction, const std::string& line) override { next_.on_progress(fraction, line); }
  void on_retry(const RetryNotice& notice) override { next_.on_retry(notice); }
  void on_finished(const HarvestSummary& summary) override;

  // Stores one page. After the archive has refused a write once, nothing more
  // is written (the error is kept) and the harvest carries on without it.
  // Returns what the archive made of the page (nothing after a failure).
  // The batch's items and people are lent to the archive and are back in it
  // on return.
  PageResult store(HarvestBatch& batch, bool reaches_end);

  long long new_items() const { return new_items_; }
  const std::string& store_error() const { return store_error_; }
  const HarvestSummary& summary() const { return summary_; }

 private:
  Archive& archive_;
  std::int64_t harvest_;
  HarvestObserver& next_;
  long long last_page_ = -1;  // by the count search; -1 while unknown
  long long new_items_ = 0;
  std::string store_error_;
  HarvestSummary summary_;
};

}  // namespace tessaly
