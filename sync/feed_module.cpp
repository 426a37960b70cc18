// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/feed_module.hpp"

namespace tessaly {

namespace {

// Passes everything on and keeps the summary the harvest ends with.
class SummaryKeeper : public HarvestObserver {
 public:
  // Holds a reference, so the observer passed in must outlive the keeper.
  explicit SummaryKeeper(HarvestObserver& next) : next_(next) {}
  void on_progress_text(const std::string& text) override { next_.on_progress_text(text); }
  void on_message_count(long long count) override { next_.on_message_count(count); }
  void on_batch(HarvestBatch batch) override { next_.on_batch(std::move(batch)); }
  void on_progress(double fraction, const std::string& line) override { next_.on_progress(fraction, line); }
  void on_retry(const RetryNotice& notice) override { next_.on_retry(notice); }
  // Copies the summary before passing it on, so it is kept even if the next observer throws.
  void on_finished(const HarvestSummary& summary) override {
    summary_ = summary;
    next_.on_finished(summary);
  }
  const HarvestSummary& summary() const { return summary_; }

 private:
  HarvestObserver& next_;
  HarvestSummary summary_;
};

}  // namespace

HarvestMode FeedModule::mode(Archive& archive, bool full_requested) {
  return next_mode(archive, full_requested);
}

// Runs the archived harvest and copies its result field by field. The reported mode is the one the
// harvest gives back, not the argument.
ModuleReport FeedModule::read(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  context.log.log(mode_line(mode), "INFO");
  const ArchiveHarvestReport last = run_archived_harvest(
      archive, mode,
      HarvestContext{context.options, context.session, context.log, context.observer, context.cancel});
  ModuleReport report;
  report.mode = last.mode;
  report.outcome = last.outcome;
  report.harvest = last.harvest;
  report.summary = last.summary;
  report.store_error = last.store_error;
  return report;
}

// Without an archive there is no mode to choose and nothing to store, so mode, outcome and
// store_error keep their defaults. run_harvest returns only the outcome; the summary arrives
// through on_finished, which is why the keeper sits between the harvest and the caller's observer.
ModuleReport FeedModule::read_in_memory(const ModuleContext& context) {
  SummaryKeeper keeper(context.observer);
  ModuleReport report;
  report.harvest = run_harvest(context.options, context.session, context.log, keeper, context.cancel);
  report.summary = keeper.summary();
  return report;
}

// sync_pictures takes its own copy of the options and sets account_dir in it, so the caller's
// value there has no effect.
PictureSyncReport FeedModule::download_media(Archive& archive, const PictureDownloadOptions& options,
                                             StatusLog& log, const DownloadProgress& progress,
                                             const CancelToken& cancel) {
  return sync_pictures(archive, options, log, progress, cancel);
}

// The views point at string literals and stay valid after the module is gone.
std::vector<std::string_view> FeedModule::list_keys() const {
  return {"User", "Leave", "Friends", "Forward", "Other"};
}

}  // namespace tessaly
