// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/blog_files.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>

#include "core/parallel_jobs.hpp"
#include "export/atomic_file.hpp"
#include "export/blog_file.hpp"
#include "service/host_failures.hpp"
#include "service/image_fetch.hpp"
#include "service/picture_files.hpp"
#include "service/safe_text.hpp"
#include "store/blog_state.hpp"

namespace tessaly {

namespace {

// Saves the pictures that blog bodies name and writes an HTML page for each blog that was read,
// both under the account's blogs folder. The download half asks blog_state for the pictures still
// to fetch, gets them over parallel connections and records where each was saved. The page half
// reads those recorded paths back, so a page can point at a local picture only when the download
// ran before it. The parallel jobs share one report, one failure list and one database handle,
// which they touch under a single mutex when a result lands.
constexpr const char* kBlogsDir = "blogs";

// "blogs/<id>/<hash>.<type>" for the bytes of a picture.
std::optional<std::string> picture_file(const std::string& blog_id, const std::string& bytes) {
  // The type is taken from the bytes and not from the URL, so an answer that is no known image
  // yields nullopt and is counted as failed. Equal bytes within one blog get the same name: blog
  // 12 with hash ab3 and type png gives "blogs/12/ab3.png".
  const std::optional<std::string> extension = image_extension(bytes);
  if (!extension) return std::nullopt;
  return std::string(kBlogsDir) + "/" + blog_id + "/" + content_hash(bytes) + "." + *extension;
}

// The pictures not saved yet, fetched over the download's connections; a
// host given up is not asked again (host_failures.hpp). Results are written
// and recorded one at a time.
class BlogPictureDownload {
 public:
  BlogPictureDownload(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                      const DownloadProgress& progress, const CancelToken& cancel)
      : db_(archive.database()), options_(options), log_(log), progress_(progress), cancel_(cancel) {}

  PictureSyncReport run() {
    pending_ = blog_state::pictures(db_, true);
    report_.total = pending_.size();
    if (pending_.empty()) return report_;
    if (progress_) progress_(0, pending_.size());
    const ImageFetchSettings settings{options_.limits, options_.retry_backoff, options_.ca_file, &hosts_};
    // The fetch is an argument of land(), so it finishes before the lock is taken: downloads
    // overlap, while writing and recording do not. The stop test also ends the run once a result
    // could not be recorded.
    run_parallel_jobs(
        pending_.size(), options_.connections, [this] { return cancel_.cancelled() || unrecordable_.load(); },
        [&](std::size_t i) { land(pending_[i], fetch_image(pending_[i].url, settings, cancel_)); });
    // Thrown here, after the parallel jobs, so the error leaves through run() on the caller's side
    // and not from inside a job.
    if (record_error_) throw *record_error_;
    summarise();
    return report_;
  }

 private:
  void land(const blog_state::Picture& picture, const FetchedImage& fetched) {
    const std::lock_guard lock(mutex_);
    // A fetch cut off by cancelling counts neither as failed nor as done; one that already has its
    // bytes is still saved.
    if (cancel_.cancelled() && !fetched.bytes) return;  // not attempted to its end
    const std::optional<std::string> file =
        fetched.bytes ? picture_file(picture.blog_id, *fetched.bytes) : std::nullopt;
    if (!file)
      failed(picture, fetched.reason.empty() ? std::string("不是图片") : fetched.reason);
    else if (write(*file, *fetched.bytes, picture))
      record(picture, *file);
    if (progress_) progress_(++done_, pending_.size());
  }

  // The file is on disk before record() stores its path, so a failed write never leaves a path
  // recorded.
  bool write(const std::string& file, const std::string& bytes, const blog_state::Picture& picture) {
    try {
      const std::filesystem::path target = options_.account_dir / path_from_utf8(file);
      std::filesystem::create_directories(target.parent_path());
      write_file_atomically(target, bytes);
      return true;
    } catch (const std::exception& e) {
      failed(picture, std::string("无法保存：") + e.what());
      return false;
    }
  }

  void record(const blog_state::Picture& picture, const std::string& file) {
    try {
      blog_state::set_picture_file(db_, picture, file);
      ++report_.saved;
    } catch (const ArchiveError& e) {
      // The first error is kept for run() to throw. The flag is atomic because the stop test reads
      // it without the mutex.
      if (!record_error_) record_error_ = e;
      unrecordable_ = true;  // nothing more can be recorded
    }
  }

  void failed(const blog_state::Picture& picture, const std::string& reason) {
    ++report_.failed;
    if (failures_.size() < kListedPictureFailures)
      failures_.push_back(printable_excerpt(picture.url, 300) + "：" + reason);
  }

  void summarise() {
    log_hosts_given_up(hosts_.given_up_hosts(), log_);
    for (const std::string& failure : failures_) log_.log("日志图片下载失败：" + failure, "WARNING");
    // With 13 failures of which 10 were listed, this line reports the other 3.
    if (report_.failed > failures_.size())
      log_.log("另有 " + std::to_string(report_.failed - failures_.size()) + " 张日志图片下载失败",
               "WARNING");
    if (cancel_.cancelled()) report_.outcome = DownloadOutcome::cancelled;
  }

  sql::Db& db_;
  const PictureDownloadOptions& options_;
  StatusLog& log_;
  const DownloadProgress& progress_;
  const CancelToken& cancel_;
  HostFailures hosts_;
  std::vector<blog_state::Picture> pending_;
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::vector<std::string> failures_;
  std::atomic<bool> unrecordable_{false};
  std::optional<ArchiveError> record_error_;
  PictureSyncReport report_;
};

}  // namespace

PictureSyncReport save_blog_pictures(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                     const DownloadProgress& progress, const CancelToken& cancel) {
  return BlogPictureDownload(archive, options, log, progress, cancel).run();
}

int write_blog_files(Archive& archive, const std::filesystem::path& account_dir, StatusLog& log) {
  sql::Db& db = archive.database();
  std::map<std::string, std::map<std::string, std::string>> pictures;  // blog id -> url -> path from the page
  // Pages lie in the blogs folder themselves, so its name and the slash are cut off:
  // "blogs/12/ab3.png" becomes "12/ab3.png".
  for (const blog_state::Picture& p : blog_state::pictures(db, false))
    if (!p.file.empty()) pictures[p.blog_id][p.url] = p.file.substr(std::string(kBlogsDir).size() + 1);
  std::set<std::string> names;
  int written = 0;
  for (const blog_state::Blog& blog : blog_state::blogs(db)) {
    if (!blog.body_read) continue;
    std::string name = blog_file_name(blog);
    if (!names.insert(name).second) {
      // The 5 is the length of ".html". When two blogs share a name, the later one gets its id
      // added: "x.html" with id 7 becomes "x_7.html".
      name = name.substr(0, name.size() - 5) + "_" + blog.summary.id + ".html";
      names.insert(name);
    }
    const std::string relative = std::string(kBlogsDir) + "/" + name;
    try {
      const std::filesystem::path target = account_dir / path_from_utf8(relative);
      std::filesystem::create_directories(target.parent_path());
      write_file_atomically(target, blog_page_html(blog, pictures[blog.summary.id]));
      if (blog.file != relative) blog_state::set_blog_file(db, blog.summary.id, relative);
      ++written;
    } catch (const std::exception& e) {
      // A blog that fails is logged and not counted, and the loop goes on with the next.
      log.log(std::string("日志页面无法写入：") + e.what(), "ERROR");
    }
  }
  return written;
}

}  // namespace tessaly
