// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/picture_download.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "service/exif_date.hpp"
#include "service/host_failures.hpp"
#include "service/image_fetch.hpp"
#include "service/picture_address.hpp"

namespace tessaly {

namespace {

// One address to fetch, for every job that gave it.
struct Unit {
  std::string address;
  DateTime post_time{};
  std::vector<std::size_t> jobs;
};

// Units keep the order in which addresses first appear: jobs with addresses A, B, A give two
// units, holding jobs 0 and 2, and job 1.
std::vector<Unit> units_of(const std::vector<PictureJob>& jobs) {
  std::vector<Unit> units;
  std::map<std::string, std::size_t> by_address;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // `units.size()` is the index the new unit will get, which holds only because the push follows
    // at once. For a known address emplace changes nothing and returns the index already there.
    const auto [it, fresh] = by_address.emplace(jobs[i].address, units.size());
    if (fresh) units.push_back({jobs[i].address, jobs[i].post_time, {}});
    Unit& unit = units[it->second];
    unit.post_time = std::min(unit.post_time, jobs[i].post_time);
    unit.jobs.push_back(i);
  }
  return units;
}

// Pictures already stored by an earlier run: hash -> relative path.
std::map<std::string, std::string> stored_pictures(const std::filesystem::path& account_dir) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  const std::filesystem::path root = account_dir / "pictures";
  // With the error code form, a missing pictures directory ends the loop at once and leaves the
  // map empty instead of throwing.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // Skips names with a leading dot, among them the ".part" files DiskPictureWriter uses while
    // writing.
    if (name.empty() || name[0] == '.') continue;
    if (const std::string hash = hash_of_picture_name(name); !hash.empty())
      found.emplace(hash, std::filesystem::relative(it->path(), account_dir, ec).generic_string());
  }
  return found;
}

// The worker threads share one object: each takes the next unit from `next_`, fetches without the
// lock, and takes `mutex_` to store and report. `run` moves the report out and `next_` is not
// reset, so an object serves for one run.
class Downloader {
 public:
  Downloader(const std::vector<PictureJob>& jobs, const PictureDownloadOptions& options,
             const DownloadProgress& progress, const CancelToken& cancel, const PictureLanded& landed)
      : options_(options),
        progress_(progress),
        landed_(landed),
        cancel_(cancel),
        fetch_settings_{options.limits, options.retry_backoff, options.ca_file, &hosts_},
        units_(units_of(jobs)),
        writer_(options.writer ? options.writer : &disk_writer_),
        stored_(stored_pictures(options.account_dir)) {
    // Sized before the threads start, so results are placed by job index, and jobs not reached
    // keep a default result.
    report_.results.resize(jobs.size());
  }

  DownloadReport run() {
    const auto workers = static_cast<std::size_t>(std::max(1, options_.connections));
    std::vector<std::thread> threads;
    // Never more threads than units, and none at all for an empty job list.
    for (std::size_t i = 0; i < std::min(workers, units_.size()); ++i)
      threads.emplace_back([this] { work(); });
    // `finish` reads and changes the report without the lock, so every worker must have ended
    // first.
    for (auto& t : threads) t.join();
    finish();
    return std::move(report_);
  }

 private:
  bool stopping() const { return disk_full_.load() || cancel_.cancelled(); }

  void work() {
    // The atomic increment gives each index to one worker only. Running past the end is harmless,
    // as the size is tested before the unit is used.
    for (std::size_t i = next_++; i < units_.size() && !stopping(); i = next_++) {
      const PictureResult result = fetch_unit(units_[i]);
      // Held during both callbacks, which keeps them one at a time. A slow callback therefore also
      // holds up other threads in `store`, which needs the same mutex.
      std::lock_guard lock(mutex_);
      for (const std::size_t job : units_[i].jobs) {
        report_.results[job] = result;
        if (landed_ && result.status != PictureStatus::not_attempted) landed_(job, result);
      }
      // Counts jobs, not units: an address shared by three jobs moves the progress by three.
      done_ += units_[i].jobs.size();
      if (progress_) progress_(done_, report_.results.size());
    }
  }

  PictureResult fetch_unit(const Unit& unit) {
    PictureResult result;
    std::string reason = "没有可用的地址";
    for (const SizedAddress& candidate : size_candidates(unit.address)) {
      FetchedImage fetched = fetch(candidate.url);
      // Asked before the result is looked at, so once the download is stopping, even an image that
      // did arrive is dropped and no further size is tried.
      if (stopping()) return {};
      if (!fetched.bytes) {
        // Overwritten by each candidate, so the reason reported is that of the last address tried.
        reason = (candidate.size.empty() ? "" : candidate.size + "：") + fetched.reason;
        continue;
      }
      result.size = candidate.size;
      result.url = candidate.url;
      store(*fetched.bytes, unit.post_time, result);
      return result;
    }
    result.status = PictureStatus::failed;
    result.reason = reason;
    return result;
  }

  // One address, with the retries of the feed requests.
  FetchedImage fetch(const std::string& url) {
    return fetch_image(url, fetch_settings_, cancel_, [this] { return disk_full_.load(); });
  }

  // Writes the bytes once per content and fills in where they are.
  void store(const std::string& bytes, const DateTime& post_time, PictureResult& result) {
    // Taken from the bytes as fetched, before a capture date is added. The file name carries this
    // hash, so a later run recognises the picture although the stored bytes may differ.
    const std::string hash = content_hash(bytes);
    std::unique_lock lock(mutex_);
    // Waits while another thread writes the same content. Afterwards either the hash is in
    // `stored_`, or that write failed and this thread makes its own attempt.
    stored_changed_.wait(lock, [&] { return !writing_.count(hash); });
    if (const auto it = stored_.find(hash); it != stored_.end()) {
      result.status = PictureStatus::already_saved;
      result.local_path = it->second;
      return;
    }
    // Claims the hash before the lock is released, so different pictures can be written in
    // parallel but the same one cannot.
    writing_.insert(hash);
    lock.unlock();
    // The dereference relies on the bytes being of a kind `image_extension` knows.
    const std::string extension = *image_extension(bytes);
    const std::filesystem::path relative = picture_relative_path(post_time, hash, extension);
    ExifDateResult dated;
    if (extension == "jpg" && options_.write_capture_date) dated = add_capture_date(bytes, post_time);
    const std::string& kept = dated.written ? dated.bytes : bytes;
    const auto error = writer_->write(options_.account_dir / relative, kept, local_to_system(post_time));
    lock.lock();
    // The claim is dropped and waiters are woken before the error is looked at, so a failed write
    // does not leave them waiting. They can go on only once the lock is free, when `stored_` is up
    // to date.
    writing_.erase(hash);
    stored_changed_.notify_all();
    if (error) {
      // A full disk is not counted as this picture's failure, and `work` does not report the job
      // to `landed_`. The flag set below then stops the other workers.
      result.status = error->disk_full ? PictureStatus::not_attempted : PictureStatus::failed;
      result.reason = error->reason;
      if (error->disk_full) disk_full_ = true;
      return;
    }
    stored_.emplace(hash, relative.generic_string());
    result.status = PictureStatus::saved;
    result.local_path = relative.generic_string();
    result.capture_date_written = dated.written;
  }

  void finish() {
    report_.hosts_given_up = hosts_.given_up_hosts();
    for (const PictureResult& r : report_.results) {
      if (r.status == PictureStatus::saved || r.status == PictureStatus::already_saved) ++report_.saved;
      if (r.status == PictureStatus::failed) ++report_.failed;
    }
    const std::string counts =
        "已保存 " + std::to_string(report_.saved) + "/" + std::to_string(report_.results.size()) + " 张图片";
    // Tested before cancellation, so a full disk is what gets reported when both happened.
    if (disk_full_) {
      report_.outcome = DownloadOutcome::disk_full;
      report_.message = "磁盘空间不足，图片下载已停止（" + counts + "）";
    } else if (cancel_.cancelled()) {
      report_.outcome = DownloadOutcome::cancelled;
      report_.message = "图片下载已取消（" + counts + "）";
    }
  }

  const PictureDownloadOptions& options_;
  const DownloadProgress& progress_;
  const PictureLanded& landed_;
  CancelToken cancel_;
  HostFailures hosts_;
  ImageFetchSettings fetch_settings_;
  std::vector<Unit> units_;
  DiskPictureWriter disk_writer_;
  PictureWriter* writer_;

  std::atomic<std::size_t> next_{0};
  std::atomic<bool> disk_full_{false};
  // Guards `stored_`, `writing_`, `done_` and `report_` while workers run.
  std::mutex mutex_;
  std::condition_variable stored_changed_;
  std::map<std::string, std::string> stored_;  // hash -> relative path
  std::set<std::string> writing_;              // hashes being written now
  std::size_t done_ = 0;
  DownloadReport report_;
};

}  // namespace

DownloadReport download_pictures(const std::vector<PictureJob>& jobs, const PictureDownloadOptions& options,
                                 const DownloadProgress& progress, const CancelToken& cancel,
                                 const PictureLanded& landed) {
  return Downloader(jobs, options, progress, cancel, landed).run();
}

}  // namespace tessaly
