// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/blog_files.hpp"

#include <set>

#include "export/atomic_file.hpp"
#include "export/blog_file.hpp"
#include "service/image_fetch.hpp"
#include "service/picture_files.hpp"
#include "store/blog_state.hpp"

namespace tessaly {

namespace {

constexpr const char* kBlogsDir = "blogs";

// "blogs/<id>/<hash>.<type>" for the bytes of a picture.
std::optional<std::string> picture_file(const std::string& blog_id, const std::string& bytes) {
  const std::optional<std::string> extension = image_extension(bytes);
  if (!extension) return std::nullopt;
  return std::string(kBlogsDir) + "/" + blog_id + "/" + content_hash(bytes) + "." + *extension;
}

}  // namespace

PictureSyncReport save_blog_pictures(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                     const DownloadProgress& progress, const CancelToken& cancel) {
  sql::Db& db = archive.database();
  const std::vector<blog_state::Picture> pending = blog_state::pictures(db, true);
  PictureSyncReport report;
  report.total = pending.size();
  if (pending.empty()) return report;
  if (progress) progress(0, pending.size());
  const ImageFetchSettings settings{options.limits, options.retry_backoff, options.ca_file, nullptr};
  std::size_t done = 0;
  for (const blog_state::Picture& picture : pending) {
    if (cancel.cancelled()) {
      report.outcome = DownloadOutcome::cancelled;
      return report;
    }
    const FetchedImage fetched = fetch_image(picture.url, settings, cancel);
    const std::optional<std::string> file =
        fetched.bytes ? picture_file(picture.blog_id, *fetched.bytes) : std::nullopt;
    if (file) {
      try {
        const std::filesystem::path target = options.account_dir / path_from_utf8(*file);
        std::filesystem::create_directories(target.parent_path());
        write_file_atomically(target, *fetched.bytes);
        blog_state::set_picture_file(db, picture, *file);
        ++report.saved;
      } catch (const std::exception& e) {
        ++report.failed;
        log.log(std::string("日志图片无法保存：") + e.what(), "ERROR");
      }
    } else {
      ++report.failed;
      log.log("日志图片下载失败：" + (fetched.reason.empty() ? std::string("不是图片") : fetched.reason),
              "WARNING");
    }
    if (progress) progress(++done, pending.size());
  }
  return report;
}

int write_blog_files(Archive& archive, const std::filesystem::path& account_dir, StatusLog& log) {
  sql::Db& db = archive.database();
  std::map<std::string, std::map<std::string, std::string>> pictures;  // blog id -> url -> path from the page
  for (const blog_state::Picture& p : blog_state::pictures(db, false))
    if (!p.file.empty()) pictures[p.blog_id][p.url] = p.file.substr(std::string(kBlogsDir).size() + 1);
  std::set<std::string> names;
  int written = 0;
  for (const blog_state::Blog& blog : blog_state::blogs(db)) {
    if (!blog.body_read) continue;
    std::string name = blog_file_name(blog);
    if (!names.insert(name).second) {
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
      log.log(std::string("日志页面无法写入：") + e.what(), "ERROR");
    }
  }
  return written;
}

}  // namespace tessaly
