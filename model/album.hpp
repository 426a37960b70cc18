// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of the albums (相册): an album as its list gives it, and one
// photo or video of it with the addresses of its sizes. Times are local
// date-times; a time the service did not give is absent.
#include <optional>
#include <string>

#include "core/datetime.hpp"

namespace tessaly {

struct Album {
  std::string id;  // the service's album id (topicId)
  std::string name;
  std::string description;
  std::optional<DateTime> created;
  std::optional<DateTime> last_upload;
  long long photo_count = 0;  // as the list says
  int privacy = 0;            // the service's privacy code (1: public)
  std::string cover_url;
};

struct AlbumPhoto {
  std::string key;  // the service's photo key (lloc)
  std::string name;
  std::string description;
  std::optional<DateTime> uploaded;
  std::optional<DateTime> shot;  // shooting time, where known
  int width = 0;
  int height = 0;
  std::string url;         // the address the list gives
  std::string origin_url;  // the original size, where the list gives it
  std::string raw_url;     // the upload as it was, where kept
  bool is_video = false;
  std::string video_url;  // where the service gives one
};

// The address of the best size known: raw, else origin_url, else url.
inline const std::string& best_address(const AlbumPhoto& photo) {
  if (!photo.raw_url.empty()) return photo.raw_url;
  if (!photo.origin_url.empty()) return photo.origin_url;
  return photo.url;
}

// The date a file of the photo carries: shooting time, else upload time.
inline std::optional<DateTime> photo_date(const AlbumPhoto& photo) {
  return photo.shot ? photo.shot : photo.uploaded;
}

}  // namespace tessaly
