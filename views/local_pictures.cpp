// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/local_pictures.hpp"

#include <QUrl>

namespace tessaly {

std::filesystem::path local_picture(const ContentState& state, const std::string& address) {
  const auto found = state.local_pictures.find(address);
  return found == state.local_pictures.end() ? std::filesystem::path() : found->second;
}

QString picture_source(const ContentState& state, const std::string& address) {
  const std::filesystem::path file = local_picture(state, address);
  if (file.empty()) return QString::fromStdString(address);
  const auto utf8 = file.u8string();
  return QUrl::fromLocalFile(QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                                               static_cast<qsizetype>(utf8.size())))
      .toString();
}

}  // namespace tessaly
