// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a picture download is asked for and what it answers, apart from the
// download itself (picture_download.hpp), so that the archive can record
// results without depending on the network code.
#include <string>

#include "core/datetime.hpp"

namespace tessaly {

struct PictureJob {
  std::string address;  // as the page gave it
  DateTime post_time{};
};

enum class PictureStatus {
  saved,          // downloaded and written now
  already_saved,  // the same bytes were already stored (this run or an earlier one)
  failed,         // every size failed: see reason; worth trying on a later run
  not_attempted,  // the download stopped first (cancelled or disk full)
};

struct PictureResult {
  PictureStatus status = PictureStatus::not_attempted;
  std::string size;        // the size kept: "o", "b", or the letter as given ("" if none)
  std::string url;         // the address the kept bytes came from
  std::string local_path;  // relative to the account directory, '/'-separated
  std::string reason;      // why it failed (Chinese, for the log)
  bool capture_date_written = false;
};

}  // namespace tessaly
