// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A path as UTF-8 text, for messages and logs (std::filesystem::path::string
// would use the system's narrow encoding on Windows).
#include <filesystem>
#include <string>

namespace tessaly {

inline std::string path_text(const std::filesystem::path& file) {
  const auto text = file.u8string();
  return {text.begin(), text.end()};
}

}  // namespace tessaly
