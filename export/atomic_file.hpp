// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing files so that a reader never sees half a file: the new content is
// written to a temporary file in the target's own directory, flushed to disk,
// and then renamed over the target. When anything fails the temporary file is
// removed and the earlier file stays whole.
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/path_text.hpp"

namespace tessaly {

// A failure to write or replace a file; what() is a readable message naming the path.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of a fresh temporary file beside `target` (same directory, hidden,
// unique per call). Nothing is created.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

// Calls `write` with a temporary path beside `target`; `write` must create that
// file and close it (it may throw). The file is then flushed to disk and
// renamed over `target`. Throws FileWriteError (or whatever `write` threw)
// after removing the temporary file; `target` is then unchanged.
void replace_file_atomically(const std::filesystem::path& target,
                             const std::function<void(const std::filesystem::path& temp)>& write);

// Removes the temporary files that replace_file_atomically is writing at
// this moment. Safe to call from a signal handler (it only unlinks), so that
// a program ended by a second Ctrl-C leaves no hidden temporary file behind.
void remove_pending_temp_files() noexcept;

// Removes, in `dir`, the temporary files of ours ('.{name}.{16 hex}.tmp')
// that were last written longer than `older_than` ago: leftovers of a run
// that was killed. Returns how many were removed; never throws.
int remove_stale_temp_files(const std::filesystem::path& dir,
                            std::chrono::minutes older_than = std::chrono::minutes(15)) noexcept;

// Writes `bytes` exactly as given (no line-ending translation) and replaces
// `target` as above.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same with the content produced piece by piece: `produce` hands each
// piece to `put`, which writes it at once (and throws FileWriteError when the
// write fails), so a large file never has to be held in memory whole.
using ByteSink = std::function<void(std::string_view)>;
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(const ByteSink& put)>& produce);

}  // namespace tessaly
