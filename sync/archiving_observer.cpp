// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/archiving_observer.hpp"

namespace tessaly {

void ArchivingObserver::on_message_count(long long count) {
  last_page_ = count / feed_page_size;
  if (store_error_.empty()) {
    try {
      archive_.set_feed_count(harvest_, count);
    } catch (const ArchiveError& e) {
      store_error_ = e.what();
    }
  }
  next_.on_message_count(count);
}

void ArchivingObserver::on_batch(HarvestBatch batch) {
  // Only the count search's last page may end the feed: a shorter page
  // elsewhere is one whose parsing failed midway.
  store(batch, last_page_ >= 0 && batch.page >= last_page_);
  next_.on_batch(std::move(batch));
}

void ArchivingObserver::on_finished(const HarvestSummary& summary) {
  summary_ = summary;
  next_.on_finished(summary);
}

namespace {

// Hands a batch's items and people to a page for the time it is stored and
// back afterwards, whatever happens: copying them cost a fifth of storing.
class LentPage {
 public:
  LentPage(HarvestBatch& batch, bool reaches_end) : batch_(batch) {
    page_.offset = batch.offset;
    page_.items = std::move(batch.items);
    page_.people = std::move(batch.friends);
    page_.reaches_end = reaches_end;
  }
  ~LentPage() {
    batch_.items = std::move(page_.items);
    batch_.friends = std::move(page_.people);
  }
  LentPage(const LentPage&) = delete;
  LentPage& operator=(const LentPage&) = delete;
  const StoredPage& page() const { return page_; }

 private:
  HarvestBatch& batch_;
  StoredPage page_;
};

}  // namespace

PageResult ArchivingObserver::store(HarvestBatch& batch, bool reaches_end) {
  if (!store_error_.empty()) return {};
  const LentPage lent(batch, reaches_end);
  try {
    PageResult result = archive_.store_page(harvest_, lent.page());
    new_items_ += result.new_items;
    return result;
  } catch (const ArchiveError& e) {
    store_error_ = e.what();
    return {};
  }
}

}  // namespace tessaly
