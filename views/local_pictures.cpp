// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/local_pictures.hpp"

#include <QUrl>

namespace tessaly {

// Matches the address exactly and does not look at the disk, so it is cheap enough for the GUI
// thread. Callers test the result with empty().
std::filesystem::path local_picture(const ContentState& state, const std::string& address) {
  const auto found = state.local_pictures.find(address);
  return found == state.local_pictures.end() ? std::filesystem::path() : found->second;
}

QString picture_source(const ContentState& state, const std::string& address) {
  const std::filesystem::path file = local_picture(state, address);
  return file.empty() ? QString::fromStdString(address) : local_file_url(file);
}

QString local_file_url(const std::filesystem::path& file) {
  const auto utf8 = file.u8string();
  return QUrl::fromLocalFile(QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                                               static_cast<qsizetype>(utf8.size())))
      .toString();
}

QString saved_picture_source(const std::filesystem::path& account_dir,
                             const std::optional<std::string>& saved_file, const std::string& address) {
  // A record without a saved copy may hold no value or an empty string; joined below, an empty one
  // would name the account directory itself.
  if (!saved_file || saved_file->empty()) return QString::fromStdString(address);
  // The stored path is UTF-8 on every system.
  const std::u8string relative(reinterpret_cast<const char8_t*>(saved_file->data()), saved_file->size());
  const std::filesystem::path file = account_dir / std::filesystem::path(relative);
  std::error_code ec;
  // With ec this does not throw: a missing file, a directory or a failed lookup all fall back to
  // the address.
  if (!std::filesystem::is_regular_file(file, ec)) return QString::fromStdString(address);
  return local_file_url(file);
}

}  // namespace tessaly
