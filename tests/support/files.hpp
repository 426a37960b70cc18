// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File helpers the tests and benchmarks share.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tessaly::test {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// One member of a zip file, read with the unzip command; empty when it
// cannot be read.
std::string unzip_member(const std::filesystem::path& zip, const std::string& member);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Every regular file under `root`, relative and '/'-separated.
std::set<std::string> files_under(const std::filesystem::path& root);

// An empty directory under the system's temporary directory, named after
// `prefix`, the process and a counter; removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

}  // namespace tessaly::test
