// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/picture_recorder.hpp"

#include "store/archive_error.hpp"
#include "store/avatar_state.hpp"
#include "store/picture_state.hpp"

namespace tessaly {

// Writes download results to the archive one at a time, handing over each job and its result as
// lists of one. The first ArchiveError is kept in failure_ and turns later landed() calls into
// no-ops; rethrow_failure() throws it again.
void PictureRecorder::landed(std::size_t job, const PictureResult& result) {
  if (failure_ || job >= jobs_.size()) return;
  try {
    record_picture_results(archive_, {jobs_[job]}, {result});
  } catch (const ArchiveError&) {
    failure_ = std::current_exception();
  }
}

void PictureRecorder::rethrow_failure() const {
  if (failure_) std::rethrow_exception(failure_);
}

void AvatarRecorder::landed(std::size_t job, const AvatarResult& result) {
  // Job numbers index jobs_; one past its end is ignored.
  if (failure_ || job >= jobs_.size()) return;
  try {
    record_avatar_results(archive_, {jobs_[job]}, {result});
  } catch (const ArchiveError&) {
    failure_ = std::current_exception();
  }
}

void AvatarRecorder::rethrow_failure() const {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tessaly
