// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one failure the archive reports to its callers: a kind the program can
// act on and a message in Chinese that can be shown to the user as it is.
#include <stdexcept>
#include <string>

namespace tessaly {

enum class ArchiveErrorKind {
  not_archive,    // the file is not an SQLite database at all
  damaged,        // an SQLite database that is truncated or corrupt
  newer_version,  // written by a newer Tessaly; never downgraded
  read_only,      // the file or its directory cannot be written
  busy,           // another program is updating the same archive
  cannot_open,    // missing, a directory, no permission to read, ...
  failed,         // a statement failed for another reason (disk full, ...)
};

// How every message about a full disk (or a file over the size limit) starts,
// so that a front end can tell it from other failures.
inline constexpr const char* disk_full_text = "磁盘已满，档案未能写入";

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ArchiveErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ArchiveErrorKind kind() const noexcept { return kind_; }

 private:
  ArchiveErrorKind kind_;
};

}  // namespace tessaly
