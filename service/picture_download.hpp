// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Downloads the pictures of archived feed items into the account's directory.
//
// For every picture (the address as the page gave it, and its item's post
// time) the best size served is kept: the original (o), else the large size
// (b), else the address as given (see picture_address.hpp). A size that fails
// or answers something that is not an image makes way for the next one.
// Each request has the time and size limits of `limits`, only http and https
// are fetched, and a request that fails in a way that may pass (no answer,
// time-out, HTTP 5xx or 429) is tried again after each wait of
// `retry_backoff`, as the feed requests are. A name that does not resolve
// is not tried again, and a host given up (host_failures.hpp: it did not
// resolve, or refused 3 connections in a row) is not asked again in this
// download: its remaining pictures fail at once.
//
// Files: see picture_files.hpp. The same address given for several items is
// fetched once (named after the earliest post time), and the same bytes are
// stored once, also when found under pictures/ from an earlier run. A JPEG
// without a capture date gets one (exif_date.hpp) unless switched off.
//
// At most `connections` downloads run at once, each on a thread of its own.
// A full disk stops the whole download at once: the picture being written is
// removed, nothing else is begun.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "core/cancel_token.hpp"
#include "service/picture_files.hpp"
#include "service/picture_job.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

struct PictureDownloadOptions {
  std::filesystem::path account_dir;  // pictures/ goes inside
  int connections = 4;
  bool write_capture_date = true;
  RequestLimits limits = default_timeouts().image;
  std::vector<std::chrono::milliseconds> retry_backoff = default_timeouts().retry_backoff;
  std::string ca_file;              // extra CA file to trust (tests)
  PictureWriter* writer = nullptr;  // nullptr: the disk
};

enum class DownloadOutcome { finished, cancelled, disk_full };

struct DownloadReport {
  DownloadOutcome outcome = DownloadOutcome::finished;
  std::vector<PictureResult> results;  // one per job, in job order
  std::size_t saved = 0;               // saved or already saved
  std::size_t failed = 0;
  std::string message;                      // one line for the user when the outcome is not `finished`
  std::vector<std::string> hosts_given_up;  // origins, in the order they were given up
};

// Called on a download thread, one call at a time, after each picture:
// pictures done (whatever their result) and the total.
using DownloadProgress = std::function<void(std::size_t done, std::size_t total)>;

// Called on a download thread, one call at a time (and before the progress
// call of the same picture), for each job as its picture's result is known:
// the job's index and its result (saved, already saved or failed; a picture
// the download did not reach is not reported).
using PictureLanded = std::function<void(std::size_t job, const PictureResult& result)>;

// Runs on the calling thread until every picture is done, the token is
// cancelled (within one request's time limit) or the disk is full.
DownloadReport download_pictures(const std::vector<PictureJob>& jobs, const PictureDownloadOptions& options,
                                 const DownloadProgress& progress = {}, const CancelToken& cancel = {},
                                 const PictureLanded& landed = {});

}  // namespace tessaly
