// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One photo or video of an album fetched straight to disk: the body is
// written to a hidden temporary file beside its final name as it arrives
// (never held whole in memory), checked, dated and then renamed to
// "<stem>.<ext>", the extension the first bytes show.
//
// As the feed's pictures: only http and https, the limits given, a failure
// that may pass (no answer, time-out, HTTP 5xx or 429, a body cut short)
// tried again after each wait of `retry_backoff`, a host given up not asked
// (host_failures.hpp), no cookies sent. A body that is neither an image nor
// a video is refused; a body whose end nothing marked must reach its
// format's end (an image's end marker; a video's end cannot be told, so it
// is retried). Nothing is left at the final name nor at the temporary one
// unless the file is whole. A JPEG without a capture date gets one
// (capture_date_file.hpp: only its head is read and rewritten).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"
#include "core/datetime.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

class HostFailures;

// Originals: 10 s to connect, 30 s of silence, 10 min in all, 200 MiB.
inline const RequestLimits kOriginalLimits{std::chrono::seconds(10), std::chrono::seconds(30),
                                           std::chrono::minutes(10), mebibytes(200)};
// Videos: 10 s to connect, 30 s of silence, 1 h in all, 4 GiB.
inline const RequestLimits kVideoLimits{std::chrono::seconds(10), std::chrono::seconds(30),
                                        std::chrono::hours(1), mebibytes(4096)};
struct MediaFetchSettings {
  RequestLimits photo_limits = kOriginalLimits;
  RequestLimits video_limits = kVideoLimits;
  std::vector<std::chrono::milliseconds> retry_backoff;
  std::string ca_file;
  HostFailures* hosts = nullptr;
  bool write_capture_date = true;
};

struct MediaTarget {
  std::string url;
  std::filesystem::path directory;  // absolute; made when missing
  std::string stem;                 // the file name without its extension
  DateTime date{};                  // modification time and capture date
  bool video = false;
};

struct MediaResult {
  std::optional<std::filesystem::path> file;  // the final file, when saved
  std::string reason;                         // why not (Chinese, for the log)
  bool disk_full = false;
  bool capture_date_written = false;
};

MediaResult fetch_media(const MediaTarget& target, const MediaFetchSettings& settings,
                        const CancelToken& cancel);

}  // namespace tessaly
