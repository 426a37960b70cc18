// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tessaly::test {

// Helpers with which tests look at files a program has written: whole contents, one member of a
// zip, text as lines, and the set of files below a directory. TempDir supplies a directory that
// lasts as long as the object. read_file() gives an empty string for a file it cannot open.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Relies on the unzip program; -p sends just the member's bytes to the pipe.
std::string unzip_member(const std::filesystem::path& zip, const std::string& member) {
  const std::string command = "unzip -p '" + zip.string() + "' '" + member + "'";
#ifdef _WIN32
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  // Appends by count, so zero bytes inside the member are kept.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
#ifdef _WIN32
  _pclose(pipe);
#else
  pclose(pipe);
#endif
  return out;
}

// A final line break adds no empty line, but blank lines in between stay: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> files_under(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error_code forms, a missing root gives an empty set and a failing step ends the walk,
  // neither by an exception.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.insert(std::filesystem::relative(it->path(), root).generic_string());
  return out;
}

TempDir::TempDir(const std::string& prefix) {
  static int counter = 0;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter tells apart two directories made within the same clock tick.
  path = std::filesystem::temp_directory_path() /
         ("tessaly-" + prefix + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace tessaly::test
