// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the window shows a picture from: the local copy in the account's
// pictures/ directory when there is one (a file: URL), else the address the
// list record gives. Everything else (copying the link) keeps the address.
#include <QString>
#include <string>

#include "model/content_state.hpp"

namespace tessaly {

QString picture_source(const ContentState& state, const std::string& address);

// The local copy of `address`, or an empty path.
std::filesystem::path local_picture(const ContentState& state, const std::string& address);

}  // namespace tessaly
