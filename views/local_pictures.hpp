// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the window shows a picture from: the local copy in the account's
// pictures/ directory when there is one (a file: URL), else the address the
// list record gives. Everything else (copying the link) keeps the address.
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "model/content_state.hpp"

namespace tessaly {

QString picture_source(const ContentState& state, const std::string& address);

// The local copy of `address`, or an empty path.
std::filesystem::path local_picture(const ContentState& state, const std::string& address);

// `file` as a file: URL QML can draw.
QString local_file_url(const std::filesystem::path& file);

// The saved copy `saved_file` (relative to `account_dir`, '/'-separated) as
// a file: URL when that file is there, else `address`. Looks at the disk:
// call it off the GUI thread.
QString saved_picture_source(const std::filesystem::path& account_dir,
                             const std::optional<std::string>& saved_file, const std::string& address);

}  // namespace tessaly
