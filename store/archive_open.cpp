// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <fstream>

#include "store/archive_impl.hpp"
#include "core/path_text.hpp"
#include "store/archive_recognition.hpp"
#include "store/identity.hpp"
#include "store/schema.hpp"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

std::uint32_t big_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Whether a write-ahead log with content lies beside the file. It may hold
// pages the file itself lacks: a checkpoint that a full disk (or a file size
// limit) stopped midway leaves the file short or ending in part of a page,
// and the next open completes it from the log.
bool has_log(const fs::path& file) {
  fs::path log = file;
  log += "-wal";
  std::error_code error;
  const auto size = fs::file_size(log, error);
  return !error && size > 0;
}

// Looks at the file's 100-byte header before SQLite does: a file that is not
// a database at all, or one shorter than its header says, is refused here so
// that nothing ever writes into it.
void check_header(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size == 0) return;  // an empty file becomes a new archive
  std::array<unsigned char, 100> header{};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  static constexpr char magic[] = "SQLite format 3";  // followed by a zero byte
  const bool is_sqlite = in.gcount() >= 16 && std::equal(magic, magic + 16, header.begin());
  if (!is_sqlite) {
    throw ArchiveError(ArchiveErrorKind::not_archive,
                       "这个文件不是 Tessaly 档案，已原样保留（" + path_to_utf8(file) + "）");
  }
  const auto damaged = [&file] {
    return ArchiveError(ArchiveErrorKind::damaged,
                        "档案文件已损坏或不完整，已原样保留，未作修改（" + path_to_utf8(file) + "）");
  };
  if (in.gcount() < 100) throw damaged();
  if (has_log(file)) return;  // its size is judged by SQLite with the log
  std::uint32_t page_size = big_endian(&header[16], 2);
  if (page_size == 1) page_size = 65536;
  const std::uint32_t page_count = big_endian(&header[28], 4);
  const bool count_valid = big_endian(&header[24], 4) == big_endian(&header[92], 4);
  if (page_size < 512 || (page_size & (page_size - 1)) != 0 || size % page_size != 0) throw damaged();
  if (count_valid && size < std::uintmax_t{page_size} * page_count) throw damaged();
}

bool marked_read_only(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  if (error) return false;
  return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

fs::path lock_file_for(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace

fs::path Archive::file_in(const fs::path& account_dir) {
  return account_dir / file_name;
}

Archive::Archive(const fs::path& file, ArchiveAccess access, Clock clock) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->clock = clock;
  std::error_code link_error;
  if (fs::is_symlink(fs::symlink_status(file, link_error))) {
    // Followed, it could lead out of the account's directory or make a
    // database elsewhere; the link itself is left as it is.
    throw ArchiveError(
        ArchiveErrorKind::cannot_open,
        "档案路径是一个符号链接，为安全起见不使用它，已原样保留（" + path_to_utf8(file) + "）");
  }
  const bool exists = fs::exists(file);
  if (!exists && access == ArchiveAccess::read) {
    throw ArchiveError(ArchiveErrorKind::cannot_open, "找不到档案文件（" + path_to_utf8(file) + "）");
  }
  if (exists && !fs::is_regular_file(file)) {
    throw ArchiveError(ArchiveErrorKind::cannot_open, "档案路径不是文件（" + path_to_utf8(file) + "）");
  }
  if (exists) check_header(file);
  std::error_code size_error;
  if (exists && fs::file_size(file, size_error) > 0 && !size_error) recognise_archive(file);
  if (!exists) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);  // a failure shows when SQLite opens it
  }
  const bool read_only = exists && marked_read_only(file);
  if (read_only && access == ArchiveAccess::write) {
    throw ArchiveError(ArchiveErrorKind::read_only,
                       "档案文件是只读的，无法更新（" + path_to_utf8(file) + "）");
  }

  if (access == ArchiveAccess::write) {
    impl_->lock = std::make_unique<FileLock>(lock_file_for(file));
    if (!impl_->lock->held()) {
      throw ArchiveError(
          ArchiveErrorKind::busy,
          "另一个 Tessaly 窗口或终端正在更新这个档案，请等它结束后再试（" + path_to_utf8(file) + "）");
    }
  }

  impl_->db = std::make_unique<sql::Db>(file, access == ArchiveAccess::write, read_only);
  sql::Db& db = *impl_->db;
  // The first statement that reads the file: a damaged one fails here.
  const int found = schema::version_of(db);
  db.scalar("SELECT count(*) FROM sqlite_master");
  if (found > schema::current_version()) schema::migrate(db, schema::current_version());  // throws

  if (!read_only) {
    sql::Statement journal(db, "PRAGMA journal_mode = WAL");
    if (!journal.step() || journal.text(0) != "wal") {
      throw ArchiveError(ArchiveErrorKind::read_only,
                         "档案所在的文件夹不可写，无法更新档案（" + path_to_utf8(file) + "）");
    }
    // NORMAL: a commit survives a crash of the program (not always a power
    // cut); the archive stays consistent either way.
    // temp_store: a statement that writes several rows keeps its undo
    // copies of the pages it changes in memory, not in a temporary file.
    db.exec("PRAGMA synchronous = NORMAL; PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY");
  }
  if (found < schema::current_version()) {
    if (read_only) {
      throw ArchiveError(ArchiveErrorKind::read_only,
                         "档案需要升级，但文件是只读的（" + path_to_utf8(file) + "）");
    }
    // A reader upgrades only while no writer is busy with the file.
    std::unique_ptr<FileLock> upgrade_lock;
    if (!impl_->lock) {
      upgrade_lock = std::make_unique<FileLock>(lock_file_for(file));
      if (!upgrade_lock->held()) {
        throw ArchiveError(ArchiveErrorKind::busy,
                           "档案正在被另一个程序更新，请稍后再试（" + path_to_utf8(file) + "）");
      }
    }
    schema::migrate(db, schema::current_version());
  }
  // Only now: a migration may rebuild a table that others refer to.
  if (!read_only) db.exec("PRAGMA foreign_keys = ON");
  if (access == ArchiveAccess::read) db.exec("PRAGMA query_only = ON");
}

Archive::~Archive() = default;

const fs::path& Archive::file() const {
  return impl_->file;
}

sql::Db& Archive::database() {
  return *impl_->db;
}

sql::Statement& Archive::Impl::statement(const char* sql_text) {
  auto& slot = statements[sql_text];
  if (!slot) {
    slot = std::make_unique<sql::Statement>(*db, sql_text);
  } else {
    slot->reset();
  }
  return *slot;
}

std::int64_t Archive::Impl::now_micros() const {
  return to_micros(clock());
}

}  // namespace tessaly
