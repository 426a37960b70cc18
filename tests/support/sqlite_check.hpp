// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What SQLite itself says of a database file, opened read-only beside the
// code under test.
#include <filesystem>
#include <string>

namespace tessaly::test {

// The answer of PRAGMA integrity_check ("ok" for a sound file); empty when
// the file cannot be opened.
std::string integrity_of(const std::filesystem::path& file);

}  // namespace tessaly::test
