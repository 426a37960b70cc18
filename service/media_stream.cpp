// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/media_stream.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "service/album_files.hpp"
#include "service/capture_date_file.hpp"
#include "service/fetch_retry.hpp"
#include "service/host_failures.hpp"
#include "service/http_client.hpp"
#include "service/picture_address.hpp"
#include "service/picture_files.hpp"

namespace tessaly {

namespace {

// Streams one picture or video to a temporary file and renames it once it proves whole.
// fetch_media() runs the tries; each attempt() opens a fresh BodyFile, feeds it through the
// request's body sink, and lets check_body() close it and judge the content from the status and
// the few bytes kept of both ends. An extension in the MediaAttempt means success and leads to
// finish(), which sets the dates and the final name; otherwise the temporary file is removed
// before any retry.
constexpr std::size_t kEdge = 64;  // bytes kept of the body's start and end

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A used-up quota and a file past the size limit are reported as a full disk too.
bool is_disk_full(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EFBIG;
}

// Album folders carry names in any script: opened by their native path.
std::FILE* open(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// The body as it goes to the temporary file, with its first and last bytes.
class BodyFile {
 public:
  explicit BodyFile(const std::filesystem::path& path) : file_(open(path)) {
    if (!file_) error_ = errno;
  }
  bool put(std::string_view piece) {
    if (!file_ || std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) {
      // Keeps the first error, and falls back to EIO when errno is 0, because a stored 0 would
      // pass for no failure.
      if (error_ == 0) error_ = errno != 0 ? errno : EIO;
      return false;
    }
    // Pieces of 50 and 30 bytes: head_ takes 50 and then 14; tail_ grows to 80 and drops its first
    // 16, leaving 64.
    if (head_.size() < kEdge) head_.append(piece.substr(0, kEdge - head_.size()));
    tail_.append(piece.size() > kEdge ? piece.substr(piece.size() - kEdge) : piece);
    if (tail_.size() > kEdge) tail_.erase(0, tail_.size() - kEdge);
    size_ += piece.size();
    return true;
  }
  // Flushes and closes; false (with error()) on failure.
  bool close() {
    if (!file_) return false;
    // Buffered bytes may fail to reach the disk only here. release() gives up ownership, so the
    // destructor does not close the file twice.
    if (std::fflush(file_.get()) != 0 || std::fclose(file_.release()) != 0) {
      if (error_ == 0) error_ = errno;
      return false;
    }
    return error_ == 0;
  }
  int error() const { return error_; }
  const std::string& head() const { return head_; }
  const std::string& tail() const { return tail_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::FILE, FileClose> file_;
  int error_ = 0;
  std::string head_;
  std::string tail_;
  std::size_t size_ = 0;
};

// Whether an image whose end nothing marked reaches its format's end.
bool image_reaches_end(const BodyFile& body, const std::string& extension) {
  const std::string& tail = body.tail();
  if (extension == "jpg") return tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\xFF\xD9") == 0;
  // The IEND chunk has no data, only a 4-byte CRC after its type, so the type starts 8 bytes
  // before the end.
  if (extension == "png") return tail.size() >= 8 && tail.compare(tail.size() - 8, 4, "IEND") == 0;
  if (extension == "gif") return !tail.empty() && tail.back() == '\x3B';
  if (extension == "webp" && body.head().size() >= 8) {
    const auto* h = reinterpret_cast<const unsigned char*>(body.head().data());
    // Little-endian RIFF length, which leaves out the first 8 bytes: 24 00 00 00 is 36, so the
    // body needs at least 44. The cast keeps a high top byte from overflowing int.
    const std::size_t riff = h[4] | (h[5] << 8) | (h[6] << 16) | (std::size_t{h[7]} << 24);
    return body.size() >= riff + 8;
  }
  return false;
}

struct MediaAttempt {
  std::optional<std::string> extension;  // set when the temporary file is whole
  std::string problem;
  bool retry = false;
  bool disk_full = false;
};

// retry stays false, so a write error ends the fetch without another request.
MediaAttempt write_error(int error) {
  MediaAttempt a;
  a.disk_full = is_disk_full(error);
  a.problem = a.disk_full ? "磁盘空间不足" : std::string("无法写入文件：") + std::strerror(error);
  return a;
}

MediaAttempt check_body(const HttpResponse& response, BodyFile& body, bool video) {
  // Closing comes first, so a write error outranks whatever the server answered.
  if (!body.close() && body.error() != 0) return write_error(body.error());
  if (response.status != 200)
    return {std::nullopt, "HTTP " + std::to_string(response.status), may_pass_later(response.status)};
  const std::optional<std::string> extension = media_extension(body.head());
  if (!extension)
    return {std::nullopt, video ? "内容不是视频或图片" : "内容不是图片（不是 JPEG、PNG、GIF 或 WebP）"};
  // An unframed video is always taken as cut short, as only images have an end test here.
  const bool is_image = image_extension(body.head()).has_value();
  if (!response.framed && (!is_image || !image_reaches_end(body, *extension)))
    return {std::nullopt, "内容不完整（连接提前断开）", true};
  return {extension, {}};
}

MediaAttempt attempt(const HttpRequest& base, const std::filesystem::path& temp, bool video,
                     HostFailures* hosts) {
  // Opening truncates the file, so a retry starts again from the first byte.
  BodyFile body(temp);
  if (body.error() != 0) return write_error(body.error());
  HttpRequest request = base;
  request.body_sink = [&body](std::string_view piece) { return body.put(piece); };
  try {
    const HttpResponse response = http_get(request);
    if (hosts) hosts->answered(request.url);
    return check_body(response, body, video);
  } catch (const HttpError& e) {
    // A failed put() is blamed on the disk, not the network: no retry, and nothing counted against
    // the host.
    if (body.error() != 0) return write_error(body.error());
    if (hosts && e.kind() == HttpError::Kind::resolve) hosts->resolve_failed(request.url);
    if (hosts && e.kind() == HttpError::Kind::connect) hosts->connect_failed(request.url);
    return {std::nullopt, std::string("下载失败：") + e.what(), may_pass_later(e)};
  }
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

MediaResult finish(const MediaTarget& target, const std::filesystem::path& temp, const std::string& extension,
                   const MediaFetchSettings& settings) {
  MediaResult result;
  // The capture date goes in before the file time is set, since writing to the file would change
  // that time. The rename comes last, so the final name appears only on a finished file.
  if (extension == "jpg" && settings.write_capture_date)
    result.capture_date_written = add_capture_date_to_file(temp, target.date);
  std::error_code ec;
  std::filesystem::last_write_time(temp, std::chrono::file_clock::from_sys(local_to_system(target.date)), ec);
  const std::filesystem::path final_path = target.directory / (target.stem + "." + extension);
  if (!ec) std::filesystem::rename(temp, final_path, ec);
  if (ec) {
    remove_quietly(temp);
    result.disk_full = is_disk_full(ec.value());
    result.reason = result.disk_full ? "磁盘空间不足" : "无法保存文件：" + ec.message();
    return result;
  }
  result.file = final_path;
  return result;
}

}  // namespace

MediaResult fetch_media(const MediaTarget& target, const MediaFetchSettings& settings,
                        const CancelToken& cancel) {
  MediaResult failed;
  if (!is_web_address(target.url)) {
    failed.reason = "不是 http 或 https 地址";
    return failed;
  }
  const auto given_up = [&] { return settings.hosts && settings.hosts->given_up(target.url); };
  if (given_up()) {
    failed.reason = "服务器多次无法连接，本次不再请求";
    return failed;
  }
  std::error_code ec;
  std::filesystem::create_directories(target.directory, ec);
  if (ec) {
    failed.disk_full = is_disk_full(ec.value());
    failed.reason = "无法创建目录：" + ec.message();
    return failed;
  }
  HttpRequest request;
  request.url = target.url;
  apply_limits(request, target.video ? settings.video_limits : settings.photo_limits);
  request.cancel = cancel.flag();
  request.ca_file = settings.ca_file;
  // Kept in the target directory, so the rename stays beside the final file. Fetches running
  // together in one directory need different stems, or they would share this file.
  const std::filesystem::path temp = target.directory / ("." + target.stem + ".part");
  for (std::size_t number = 0;; ++number) {
    const MediaAttempt result = attempt(request, temp, target.video, settings.hosts);
    if (result.extension) return finish(target, temp, *result.extension, settings);
    remove_quietly(temp);
    failed.reason = result.problem;
    failed.disk_full = result.disk_full;
    // With two waits listed, attempts 0 and 1 can be followed by another, and attempt 2 returns
    // its problem.
    if (!result.retry || number >= settings.retry_backoff.size() || cancel.cancelled() || given_up())
      return failed;
    if (!wait_to_retry(settings.retry_backoff[number], cancel,
                       [&] { return cancel.cancelled() || given_up(); }))
      return failed;
  }
}

}  // namespace tessaly
