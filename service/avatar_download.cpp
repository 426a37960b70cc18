// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/avatar_download.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "service/host_failures.hpp"

#include "service/image_fetch.hpp"

namespace tessaly {

namespace {

// Fetches avatars on several threads and stores them in the account directory. download_avatars
// builds one AvatarDownloader and runs it once: the threads draw job indexes from a shared
// counter, fetch_one turns a job into its result, and run counts the results after the join. A
// full disk or a cancelled token keeps the threads from starting further jobs, which then stay
// not_attempted.
constexpr const char* kAvatarExtensions[] = {"jpg", "png", "gif", "webp"};

class AvatarDownloader {
 public:
  AvatarDownloader(const std::vector<AvatarJob>& jobs, const PictureDownloadOptions& options,
                   const CancelToken& cancel, const AvatarLanded& landed)
      : jobs_(jobs),
        options_(options),
        cancel_(cancel),
        landed_(landed),
        fetch_settings_{options.limits, options.retry_backoff, options.ca_file, &hosts_},
        writer_(options.writer ? options.writer : &disk_writer_) {
    // Sized before the threads start, so they can write separate elements without the vector
    // moving.
    report_.results.resize(jobs.size());
  }

  AvatarReport run() {
    // Zero or negative connections still give one worker.
    const auto workers = static_cast<std::size_t>(std::max(1, options_.connections));
    std::vector<std::thread> threads;
    // With 8 connections and 3 jobs, 3 threads start; without jobs, none.
    for (std::size_t i = 0; i < std::min(workers, jobs_.size()); ++i)
      threads.emplace_back([this] { work(); });
    // The results are read without a lock below, which is sound only after this join.
    for (auto& t : threads) t.join();
    for (const AvatarResult& r : report_.results) {
      report_.saved += r.status == PictureStatus::saved;
      report_.failed += r.status == PictureStatus::failed;
    }
    report_.hosts_given_up = hosts_.given_up_hosts();
    // A full disk takes precedence when the token was cancelled too.
    if (disk_full_)
      report_.outcome = DownloadOutcome::disk_full;
    else if (cancel_.cancelled())
      report_.outcome = DownloadOutcome::cancelled;
    return std::move(report_);
  }

 private:
  bool stopping() const { return disk_full_.load() || cancel_.cancelled(); }

  // Each thread writes only the results of the jobs it took.
  void work() {
    // The atomic increment gives an index to one thread only. An index drawn while stopping is
    // dropped unfetched.
    for (std::size_t i = next_++; i < jobs_.size() && !stopping(); i = next_++) {
      report_.results[i] = fetch_one(jobs_[i]);
      const PictureStatus status = report_.results[i].status;
      if (landed_ && (status == PictureStatus::saved || status == PictureStatus::failed)) {
        std::lock_guard lock(landed_mutex_);
        landed_(i, report_.results[i]);
      }
    }
  }

  AvatarResult fetch_one(const AvatarJob& job) {
    AvatarResult result;
    // Tests the uin alone; the extension is a placeholder until the bytes show the type.
    if (!avatar_relative_path(job.uin, "png")) {
      result.status = PictureStatus::failed;
      result.reason = "QQ 号不能用作文件名";
      return result;
    }
    FetchedImage fetched = fetch_image(job.address, fetch_settings_, cancel_, [this] { return stopping(); });
    // A fetch cut short is no failure: the result stays not_attempted, and landed_ is not called.
    if (stopping()) return result;
    if (!fetched.bytes) {
      result.status = PictureStatus::failed;
      result.reason = fetched.reason;
      return result;
    }
    const std::string extension = *image_extension(*fetched.bytes);
    const std::filesystem::path relative = *avatar_relative_path(job.uin, extension);
    const auto error =
        writer_->write(options_.account_dir / relative, *fetched.bytes, std::chrono::system_clock::now());
    if (error) {
      // Stops the other threads too. This job counts as not attempted, since the picture itself
      // was not at fault.
      if (error->disk_full) disk_full_ = true;
      result.status = error->disk_full ? PictureStatus::not_attempted : PictureStatus::failed;
      result.reason = error->reason;
      return result;
    }
    // Only after the new file is written, so a failed write leaves the earlier avatar in place.
    remove_other_copies(job.uin, extension);
    result.status = PictureStatus::saved;
    result.local_path = relative.generic_string();
    return result;
  }

  // An earlier avatar of the same person saved under another type.
  void remove_other_copies(const std::string& uin, const std::string& kept) const {
    for (const char* extension : kAvatarExtensions) {
      if (kept == extension) continue;
      std::error_code ignored;
      std::filesystem::remove(options_.account_dir / *avatar_relative_path(uin, extension), ignored);
    }
  }

  // Jobs, options and landed are held by reference and must outlive the run.
  const std::vector<AvatarJob>& jobs_;
  const PictureDownloadOptions& options_;
  CancelToken cancel_;
  const AvatarLanded& landed_;
  std::mutex landed_mutex_;
  // Declared before fetch_settings_, which keeps its address; likewise disk_writer_ comes before
  // writer_.
  HostFailures hosts_;
  ImageFetchSettings fetch_settings_;
  DiskPictureWriter disk_writer_;
  PictureWriter* writer_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> disk_full_{false};
  AvatarReport report_;
};

}  // namespace

AvatarReport download_avatars(const std::vector<AvatarJob>& jobs, const PictureDownloadOptions& options,
                              const CancelToken& cancel, const AvatarLanded& landed) {
  return AvatarDownloader(jobs, options, cancel, landed).run();
}

}  // namespace tessaly
