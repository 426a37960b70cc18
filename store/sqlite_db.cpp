// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sqlite_db.hpp"

#include "core/path_text.hpp"
#include <sqlite3.h>

#include <cerrno>

namespace tessaly::sql {

namespace {

// SQLite's count of the memory it holds takes a global lock on every
// allocation; nothing here reads it. It can only be turned off before SQLite
// starts, so a later call (SQLite already running) changes nothing.
void skip_memory_count() {
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)done;
}

// SQLite's detail (its message and the start of the statement) on one short
// line: a message shows at most a few lines, never a schema dump.
std::string one_line(std::string_view detail) {
  constexpr std::size_t kLongest = 120;
  std::string line;
  for (const char c : detail) {
    if (line.size() >= kLongest) break;
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (control && !line.empty() && line.back() == ' ') continue;
    line += control ? ' ' : c;
  }
  // Not in the middle of a UTF-8 sequence.
  while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
  if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
  if (line.size() < detail.size()) line += "…";
  return line;
}

// A write the file system refused: no space, a quota, or a file size limit
// (ulimit -f; the programs ignore SIGXFSZ so that the write fails instead).
bool is_disk_full(int rc, int system_error) {
  if ((rc & 0xff) == SQLITE_FULL || rc == SQLITE_IOERR_WRITE) return true;
  return (rc & 0xff) == SQLITE_IOERR && (system_error == ENOSPC || system_error == EFBIG);
}

}  // namespace

ArchiveError error_for(int rc, const std::filesystem::path& file, std::string_view detail) {
  const std::string where = "（" + path_to_utf8(file) + "）";
  const std::string tail = detail.empty() ? std::string{} : "：" + one_line(detail);
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
      return {ArchiveErrorKind::not_archive, "这个文件不是 Tessaly 档案，已原样保留" + where};
    case SQLITE_CORRUPT:
      // Found midway through a run: what was written before stays, nothing more is.
      return {ArchiveErrorKind::damaged, "档案文件已损坏或不完整，已停止写入" + where};
    case SQLITE_READONLY:
      return {ArchiveErrorKind::read_only, "档案文件是只读的，无法更新" + where};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {ArchiveErrorKind::busy, "档案正被另一个程序使用，请稍后再试" + where};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return {ArchiveErrorKind::cannot_open, "无法打开档案文件" + where + tail};
    case SQLITE_FULL:
      return {ArchiveErrorKind::failed, disk_full_text + where};
    default:
      return {ArchiveErrorKind::failed, "档案操作失败" + where + tail};
  }
}

Db::Db(const std::filesystem::path& file, bool create, bool read_only) : file_(file) {
  skip_memory_count();
  int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create && !read_only) flags |= SQLITE_OPEN_CREATE;
  flags |= SQLITE_OPEN_NOMUTEX;
  const auto name = file.u8string();
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string detail = db_ ? sqlite3_errmsg(db_) : "";
    sqlite3_close(db_);
    db_ = nullptr;
    throw error_for(rc, file_, detail);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Every connection waits for a lock another one holds, the first look at
  // the file included: the first connection to open after the last one
  // closed rebuilds the log's index, and one opening meanwhile would be told
  // "busy" at once.
  sqlite3_busy_timeout(db_, 10000);
}

Db::~Db() {
  sqlite3_close_v2(db_);
}

void Db::fail(int rc, std::string_view what) {
  if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) damaged_ = true;
  const int system_error = db_ ? sqlite3_system_errno(db_) : 0;
  if (is_disk_full(rc, system_error) || is_disk_full(rc, errno))
    throw ArchiveError(ArchiveErrorKind::failed, disk_full_text + ("（" + path_to_utf8(file_) + "）"));
  std::string detail(what);
  if (db_) detail += std::string(" - ") + sqlite3_errmsg(db_);
  throw error_for(rc, file_, detail);
}

void Db::refuse_if_damaged() const {
  if (damaged_) throw error_for(SQLITE_CORRUPT, file_, {});
}

void Db::exec(const std::string& sql) {
  refuse_if_damaged();
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, sql.substr(0, 60));
}

std::int64_t Db::scalar(const std::string& sql) {
  Statement statement(*this, sql);
  return statement.step() ? statement.integer(0) : 0;
}

std::int64_t Db::last_insert_id() const {
  return sqlite3_last_insert_rowid(db_);
}

int Db::changes() const {
  return sqlite3_changes(db_);
}

Statement::Statement(Db& db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc, sql.substr(0, 60));
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  const char* data = value.data() ? value.data() : "";  // not NULL
  const int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_borrowed(int index, std::string_view value) {
  // A default view has no data, which SQLite would take for NULL.
  const char* data = value.data() ? value.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind_borrowed(int index, const std::optional<std::string>& value) {
  return value ? bind_borrowed(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

bool Statement::step() {
  if (!sqlite3_stmt_readonly(stmt_)) db_.refuse_if_damaged();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  db_.fail(rc, sqlite3_sql(stmt_) ? std::string_view(sqlite3_sql(stmt_)).substr(0, 60) : "step");
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string_view Statement::text_view(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!data) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::string Statement::text(int column) const {
  return std::string(text_view(column));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

Transaction::Transaction(Db& db) : db_(db) {
  db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!open_) return;
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace tessaly::sql
