// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared
// statements with typed binds and reads, and a transaction guard. Every
// failure becomes an ArchiveError whose kind follows the SQLite result code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/archive_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly::sql {

class Db {
 public:
  // Opens an existing file (create == false) or creates it. `read_only`
  // opens without write access.
  Db(const std::filesystem::path& file, bool create, bool read_only);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* handle() const { return db_; }
  const std::filesystem::path& file() const { return file_; }
  // Runs one or more statements without results.
  void exec(const std::string& sql);
  // The first column of the first row as an integer (0 without a row).
  std::int64_t scalar(const std::string& sql);
  std::int64_t last_insert_id() const;
  int changes() const;

  // Throws ArchiveError for a failed result code `rc`, with `what` in the
  // technical detail. Damage found marks the connection: from then on it
  // writes nothing (refuse_if_damaged).
  [[noreturn]] void fail(int rc, std::string_view what);
  void refuse_if_damaged() const;

 private:
  sqlite3* db_ = nullptr;
  bool damaged_ = false;
  std::filesystem::path file_;
};

// The user-facing message for an SQLite result code on `file`.
ArchiveError error_for(int rc, const std::filesystem::path& file, std::string_view detail);

class Statement {
 public:
  Statement(Db& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by 1-based index; returns *this so that binds can be chained.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind_null(int index);
  // Binds without a copy: the text must stay alive and unchanged until the
  // statement has run (run() or reset()).
  Statement& bind_borrowed(int index, std::string_view value);
  Statement& bind_borrowed(int index, const std::string& value) {
    return bind_borrowed(index, std::string_view(value));
  }
  Statement& bind_borrowed(int index, const std::optional<std::string>& value);

  // One step: true while a row is available.
  bool step();
  // Runs to completion and resets for the next use.
  void run();
  // Resets and clears the bindings for the next use.
  void reset();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::string_view text_view(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;

 private:
  Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool open_ = true;
};

}  // namespace tessaly::sql
