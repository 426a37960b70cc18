// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the albums' files: albums/<folder>/<YYYYMMDD_HHMMSS>_<id>.<ext>.
//
// An album's name comes from the network: its folder keeps what a file
// system takes everywhere. Separators, the characters Windows refuses and
// control characters become "_", leading and trailing spaces and dots go,
// a name left empty (or "." / "..") becomes "相册", a device name (CON,
// NUL, COM1, ..., also before an extension) gets a "_" in front, and the
// name is cut at kFolderNameLimit bytes at a character, so that a suffix
// telling two albums of the same name apart still fits 255 bytes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.hpp"

namespace tessaly {

inline constexpr std::size_t kFolderNameLimit = 200;

// The folder all albums go into, inside the account's directory.
inline constexpr std::string_view kAlbumsFolder = "albums";

std::string safe_folder_name(std::string_view album_name);

// "<name> (2)", "<name> (3)", ...: the n-th album of the same folder name.
std::string numbered_folder_name(const std::string& folder, int n);

// Eight hex digits standing for a photo's key in its file name.
std::string short_media_id(std::string_view key);

// "20190501_120000_1a2b3c4d" (no extension).
std::string media_file_stem(const DateTime& date, std::string_view key);

// The type the first bytes show: an image's extension (jpg, png, gif, webp)
// or a video's (mp4, mov for the QuickTime brand); nullopt for anything else.
std::optional<std::string> media_extension(std::string_view head);

// Whether `relative` (a '/'-separated path from the account's directory)
// stays inside it: no absolute path, no "..", no empty part.
bool stays_inside(std::string_view relative);

}  // namespace tessaly
