// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an avatar download is asked for and what it answers, apart from the
// download itself (avatar_download.hpp).
#include <string>

#include "service/picture_job.hpp"

namespace tessaly {

struct AvatarJob {
  std::string uin;
  std::string address;
};

struct AvatarResult {
  PictureStatus status = PictureStatus::not_attempted;  // saved, failed or not_attempted
  std::string local_path;                               // relative to the account directory, '/'-separated
  std::string reason;                                   // why it failed (Chinese, for the log)
};

}  // namespace tessaly
