// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths travel through the program as UTF-8 text; these convert at the edge
// so that non-ASCII directory names work on Windows as well
// (std::filesystem::path::string would use the system's narrow encoding there).
#include <filesystem>
#include <string>

namespace tessaly {

inline std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace tessaly
