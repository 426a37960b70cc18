// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where downloaded pictures go and how they are written.
//
// Names of feed pictures sort by date: pictures/<year>/<YYYYMMDD_HHMMSS>_<hash>.<ext>, from the
// item's post time, a 64-bit hash of the downloaded bytes (16 hex digits) and
// the type the bytes show. A picture is written to a temporary file beside its
// final name and renamed when complete, so no partial file ever stands under a
// final name; its modification time is the post time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.hpp"

namespace tessaly {

// The file type the first bytes show, as an extension: "jpg", "png", "gif",
// "webp"; nullopt for anything else (an HTML page, a truncated body, ...).
std::optional<std::string> image_extension(std::string_view bytes);

// FNV-1a over the bytes, as 16 lower-case hex digits.
std::string content_hash(std::string_view bytes);

// "pictures/2024/20240305_123000_<hash>.jpg" (generic separators).
std::filesystem::path picture_relative_path(const DateTime& post_time, const std::string& hash,
                                            const std::string& extension);

// The hash part of a picture file name made by picture_relative_path, or "".
std::string hash_of_picture_name(const std::string& file_name);

// Avatars: avatars/<uin>.<ext>, one file a person, replaced when it changes.
// The uin comes from the network: only [0-9A-Za-z_-], at most 64 characters
// and no name a system reserves for a device (CON, NUL, COM1, ...) make a
// file name; anything else gives nullopt.
std::optional<std::filesystem::path> avatar_relative_path(std::string_view uin, const std::string& extension);

// The local date-time as the machine's clock reads it (for modification times).
std::chrono::system_clock::time_point local_to_system(const DateTime& t);

struct WriteError {
  bool disk_full = false;  // no space, quota or file size limit: stop everything
  std::string reason;
};

// Writes one picture. Replaceable in tests (a full disk, a failing rename).
class PictureWriter {
 public:
  virtual ~PictureWriter() = default;
  // Writes `bytes` to `final_path` through a temporary file in the same
  // directory, sets the modification time, renames. On failure nothing is
  // left at `final_path` nor at the temporary path.
  virtual std::optional<WriteError> write(const std::filesystem::path& final_path, std::string_view bytes,
                                          std::chrono::system_clock::time_point modified) = 0;
};

class DiskPictureWriter : public PictureWriter {
 public:
  std::optional<WriteError> write(const std::filesystem::path& final_path, std::string_view bytes,
                                  std::chrono::system_clock::time_point modified) override;
};

}  // namespace tessaly
