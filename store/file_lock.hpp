// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An exclusive, non-blocking lock on a file, held until the object goes away.
// The operating system drops it when the process ends in any way, so a crash
// never leaves a stale lock behind.
#include <filesystem>

namespace tessaly {

class FileLock {
 public:
  // Creates the file when missing. Returns false from held() when another
  // holder (another process, or another FileLock in this one) has it.
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }
  // False when the file could not be opened or made (so waiting cannot help).
  bool opened() const {
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return fd_ >= 0;
#endif
  }

 private:
  std::filesystem::path file_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

}  // namespace tessaly
