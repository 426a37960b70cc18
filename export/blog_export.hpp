// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs as a JSON file: every blog, newest first, with its title, time,
// category, comments, the body as sent ("markup"), its text, and the local
// page it was written to ("file", relative to the account's directory).
#include <filesystem>
#include <vector>

#include "store/blog_state.hpp"

namespace tessaly {

// Replaces `file` atomically. Throws FileWriteError.
void write_blogs_json(const std::vector<blog_state::Blog>& blogs, const std::filesystem::path& file);

}  // namespace tessaly
