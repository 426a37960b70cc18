// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/file_lock.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaly {

#ifdef _WIN32

FileLock::FileLock(const std::filesystem::path& file) : file_(file) {
  handle_ = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    return;
  }
  OVERLAPPED overlapped{};
  held_ = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped) != 0;
}

FileLock::~FileLock() {
  if (!handle_) return;
  if (held_) {
    OVERLAPPED overlapped{};
    UnlockFileEx(handle_, 0, 1, 0, &overlapped);
  }
  CloseHandle(handle_);
  // Fails while another process has the file open: then it stays.
  if (held_) DeleteFileW(file_.c_str());
}

#else

namespace {

// The lock is held on the file the path names now: its holder removes it
// when done, and a lock taken on a file just removed would not exclude the
// next holder, who makes a new one.
bool still_named(int fd, const std::filesystem::path& file) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file) : file_(file) {
  for (int attempt = 0; attempt < 3 && !held_; ++attempt) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // flock locks belong to the open file, so a second FileLock in the same
    // process is refused like another process would be.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return;
    held_ = still_named(fd_, file);
  }
}

FileLock::~FileLock() {
  // Removed while still locked, so that no one takes the old file meanwhile.
  if (held_) ::unlink(file_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace tessaly
