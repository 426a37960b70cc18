// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's one conversion from the core's UTF-8 text to Qt's strings.
#include <QString>
#include <string>

namespace tessaly {

inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace tessaly
