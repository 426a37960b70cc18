// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an existing database file is a Tessaly archive, judged through a
// read-only connection before anything may write to it: another program's
// database, one with tables of its own that clash with the archive's, or a
// version this program does not know is refused and never changed (no
// journal-mode switch, no table added).
#include <filesystem>

namespace tessaly {

// Throws ArchiveError (not_archive, newer_version or damaged) when `file`
// must not be opened as an archive; returns for a Tessaly archive of a known
// version and for a database without any table (it becomes a new archive).
void recognise_archive(const std::filesystem::path& file);

}  // namespace tessaly
