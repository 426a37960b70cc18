// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums as one JSON file, "<uin>_相册_data.json" in the account's
// directory: every album (name, description, dates, count, privacy,
// whether it could be read, its folder) with its photos (name, description,
// upload and shooting time, the date the file carries, size, the local file
// and the original's address; for a video, its address). Written album by
// album and replaced atomically.
#include <filesystem>
#include <optional>
#include <string>

#include "store/sqlite_db.hpp"

namespace tessaly {

// The file written, or nullopt when the archive holds no album. Throws
// FileWriteError when it cannot be written, ArchiveError when the archive
// cannot be read.
std::optional<std::filesystem::path> write_album_export(sql::Db& db, const std::string& save_path,
                                                        const std::string& uin);

// Opens the archive of `account_dir` to read and writes the file as above.
std::optional<std::filesystem::path> write_album_export(const std::filesystem::path& account_dir,
                                                        const std::string& uin);

}  // namespace tessaly
