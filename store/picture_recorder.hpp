// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records each picture's result in the archive as it lands, while the
// download goes on (picture_state.hpp, avatar_state.hpp): a run killed
// during the download loses at most the pictures in flight, and the next
// run fetches only what is missing. Each result is its own small
// transaction (the archive's journal makes that cheap).
//
// The calls come from the download threads one at a time while the thread
// that owns the archive waits for the download, so the archive is used by
// one thread at a time. A failure to record stops the recording and is
// thrown again by rethrow_failure() on the owning thread afterwards.
#include <cstddef>
#include <exception>
#include <vector>

#include "service/avatar_job.hpp"
#include "service/picture_job.hpp"
#include "store/archive.hpp"

namespace tessaly {

class PictureRecorder {
 public:
  PictureRecorder(Archive& archive, const std::vector<PictureJob>& jobs) : archive_(archive), jobs_(jobs) {}
  void landed(std::size_t job, const PictureResult& result);
  // The first ArchiveError met while recording, if any.
  void rethrow_failure() const;

 private:
  Archive& archive_;
  const std::vector<PictureJob>& jobs_;
  std::exception_ptr failure_;
};

class AvatarRecorder {
 public:
  AvatarRecorder(Archive& archive, const std::vector<AvatarJob>& jobs) : archive_(archive), jobs_(jobs) {}
  void landed(std::size_t job, const AvatarResult& result);
  void rethrow_failure() const;

 private:
  Archive& archive_;
  const std::vector<AvatarJob>& jobs_;
  std::exception_ptr failure_;
};

}  // namespace tessaly
