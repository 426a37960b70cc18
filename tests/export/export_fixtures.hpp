// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small lists of records and a scratch output directory shared by the export tests.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "core/datetime.hpp"
#include "model/records.hpp"
#include "support/files.hpp"

namespace tessaly::test {

inline Endpoints fixture_endpoints() {
  Endpoints e = default_endpoints();
  e.avatar_host = "http://avatar.test";
  e.profile_host = "https://profile.test";
  e.placeholder_avatar_url = "https://placeholder.test/avatar.png";
  return e;
}

// Two authors: one Chinese name, one with quotes, a backslash and an emoji.
inline std::vector<UserPtr> fixture_users(const Endpoints& e) {
  return {make_user(e, "10001", "小明"), make_user(e, "10002", "Tom \"T\" \\ 🙂")};
}

// Four messages covering: picture and comment; a sub-second time with quotes,
// backslashes, control characters and markup; no author, no time, an empty
// picture and a comment without text; a "javascript:" picture URL.
inline std::vector<MessagePtr> fixture_messages(const std::vector<UserPtr>& users) {
  auto m1 = std::make_shared<Message>();
  m1->user = users[0];
  m1->time = make_datetime(2024, 3, 5, 8, 9, 10);
  m1->content = "你好，世界！😀";
  m1->images = "http://img.test/a.jpg";
  m1->comment = std::make_shared<Comment>(Comment{users[1], std::nullopt, "评论：好\n第二行"});

  auto m2 = std::make_shared<Message>();
  m2->user = users[1];
  m2->time = make_datetime(2024, 3, 5, 8, 9, 10, 123456);
  m2->content = std::string("quote \" back \\ tab\t cr\r ff\f bs\b ctl\x01\x1f del\x7f <b>bold</b> & 'x'");

  auto m3 = std::make_shared<Message>();
  m3->content = "无作者";
  m3->images = "";
  m3->comment = std::make_shared<Comment>();

  auto m4 = std::make_shared<Message>();
  m4->user = users[0];
  m4->time = make_datetime(2023, 12, 31, 23, 59, 59);
  m4->content = "=1+2";
  m4->images = "javascript:alert('http')";
  return {m1, m2, m3, m4};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string expected_file(const std::string& name) {
  return read_file(std::filesystem::path(TESSALY_TEST_DATA_DIR) / "export" / name);
}

// A fresh directory under the system's temp directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tessaly-export-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every entry logged, in order.
class LogRecorder {
 public:
  explicit LogRecorder(StatusLog& log) : log_(log) {
    id_ = log_.add_sink([this](const LogEntry& e) { entries.push_back(e); });
  }
  ~LogRecorder() { log_.remove_sink(id_); }
  std::vector<LogEntry> entries;

 private:
  StatusLog& log_;
  int id_;
};

inline std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tessaly::test
