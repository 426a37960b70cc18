// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/atomic_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessaly {

namespace fs = std::filesystem;

namespace {

// Replaces a file by writing the new content to a temporary file beside it, forcing that to disk
// and renaming it over the target. write_file_atomically supplies the callback that fills the
// temporary file through stdio; replace_file_atomically runs it, then flushes and renames, and
// removes the temporary file on an exception. While a write runs, its path sits in a global slot
// table, which remove_pending_temp_files reads to unlink unfinished files. remove_stale_temp_files
// finds leftovers by name instead, so is_our_temp_name must stay in step with temp_path_beside.
std::string error_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

FileWriteError write_error(const fs::path& path, const std::string& reason) {
  return FileWriteError("无法写入文件 " + path_to_utf8(path) + ": " + reason);
}

std::string random_suffix() {
  static std::atomic<unsigned long long> counter{0};
  thread_local std::mt19937_64 engine{
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count())};
  // Calls get different counter values, and multiplying by an odd constant modulo 2^64 keeps them
  // different, so two threads whose engines gave the same number still get different suffixes.
  const unsigned long long value = engine() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  // Sixteen digits and the terminator take 17 bytes; the zero padding keeps the length that
  // is_our_temp_name expects, so 0xab becomes fourteen zeros and "ab".
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", value);
  return buf;
}

// Opens the file again and forces its content to the disk, so that the rename
// never publishes a file whose bytes are still only in the cache.
void flush_to_disk(const fs::path& path) {
#ifdef _WIN32
  // FlushFileBuffers needs a handle opened with write access.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw write_error(path, "cannot reopen the temporary file");
  const BOOL ok = FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok) throw write_error(path, "cannot flush the temporary file");
#else
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw write_error(path, error_text(errno));
  const int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw write_error(path, error_text(err));
#endif
}

void rename_over(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw write_error(to, std::system_category().message(static_cast<int>(GetLastError())));
  }
#else
  if (std::rename(from.c_str(), to.c_str()) != 0) throw write_error(to, error_text(errno));
#endif
}

// The temporary files being written now, for remove_pending_temp_files. A
// slot is claimed (1), filled, then published (2); the signal handler only
// reads published slots.
constexpr std::size_t kPendingSlots = 16;
constexpr std::size_t kPendingPathMax = 4096;
struct PendingSlot {
  std::atomic<int> state{0};
  fs::path::value_type path[kPendingPathMax]{};
};
PendingSlot g_pending[kPendingSlots];
// A signal handler may only touch atomics that are lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

// Holds one pending slot for the lifetime of a write.
class PendingTemp {
 public:
  explicit PendingTemp(const fs::path& temp) {
    const auto& native = temp.native();
    // A path too long for a slot, like one that finds all 16 slots taken, is written without being
    // registered; slot_ then stays null and the destructor does nothing.
    if (native.size() >= kPendingPathMax) return;
    for (PendingSlot& s : g_pending) {
      int expected = 0;
      if (!s.state.compare_exchange_strong(expected, 1)) continue;
      std::copy(native.begin(), native.end(), s.path);
      s.path[native.size()] = 0;
      // Published only once the path and its terminator are in place, so a handler that sees 2
      // reads a complete string.
      s.state.store(2);
      slot_ = &s;
      return;
    }
  }
  ~PendingTemp() {
    if (slot_) slot_->state.store(0);
  }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

 private:
  PendingSlot* slot_ = nullptr;
};

// True for '.{anything}.{16 lower-case hex}.tmp', the names temp_path_beside makes.
bool is_our_temp_name(const std::string& name) {
  constexpr std::size_t tail = 1 + 16 + 4;  // ".{hex}.tmp"
  if (name.size() < 1 + 1 + tail || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
    return false;
  // For ".a.0123456789abcdef.tmp", 23 characters and the shortest name accepted, hex_at is 23 - 21
  // + 1 = 3 and the dot before it is at 2.
  const std::size_t hex_at = name.size() - tail + 1;
  if (name[hex_at - 1] != '.') return false;
  for (std::size_t i = hex_at; i < hex_at + 16; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

void remove_pending_temp_files() noexcept {
  for (PendingSlot& s : g_pending) {
    if (s.state.load() != 2) continue;
#ifdef _WIN32
    _wunlink(s.path);
#else
    ::unlink(s.path);
#endif
  }
}

int remove_stale_temp_files(const fs::path& dir, std::chrono::minutes older_than) noexcept {
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // An error opening or advancing the directory ends the scan, while one on a single entry goes to
  // entry_ec and skips just that entry.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || !is_our_temp_name(path_to_utf8(it->path().filename()))) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || now - written < older_than) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

fs::path temp_path_beside(const fs::path& target) {
  const std::string suffix = random_suffix();
  fs::path name(u8".");
  name += target.filename();
  name += fs::path(u8".");
  name += path_from_utf8(suffix);
  name += fs::path(u8".tmp");
  fs::path temp = target;
  temp.replace_filename(name);
  return temp;
}

void replace_file_atomically(const fs::path& target, const std::function<void(const fs::path& temp)>& write) {
  const fs::path temp = temp_path_beside(target);
  // Declared outside the try block, so the slot is released only after the rename or the removal
  // below has finished.
  const PendingTemp pending(temp);
  try {
    write(temp);
    flush_to_disk(temp);
    rename_over(temp, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

void write_file_atomically(const fs::path& target, const std::function<void(const ByteSink& put)>& produce) {
  replace_file_atomically(target, [&](const fs::path& temp) {
#ifdef _WIN32
    FILE* f = _wfopen(temp.c_str(), L"wbx");
#else
    FILE* f = std::fopen(temp.c_str(), "wbx");
#endif
    if (!f) throw write_error(target, error_text(errno));
    const ByteSink put = [&](std::string_view piece) {
      if (piece.empty()) return;
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
        const int err = errno ? errno : EIO;
        std::fclose(f);
        // Null tells the handlers below that the stream is already closed, so it is not closed
        // twice.
        f = nullptr;
        throw write_error(target, error_text(err));
      }
    };
    try {
      produce(put);
    } catch (...) {
      if (f) std::fclose(f);
      throw;
    }
    if (!f) throw write_error(target, error_text(EIO));  // `produce` swallowed a write failure
    int err = 0;
    errno = 0;
    if (std::fflush(f) != 0) err = errno ? errno : EIO;
    // fclose runs even after a failed flush, to release the stream; the first error is the one
    // reported.
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
    if (err != 0) throw write_error(target, error_text(err));
  });
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  write_file_atomically(target, [&](const ByteSink& put) { put(bytes); });
}

}  // namespace tessaly
